/*
 * Holds what a keyboard display shows for each key, for named note ranges and for touch strips,
 * and tells when a host display needs a refresh. A key keeps a script's colour and type beside the
 * ones in effect; where the script chose none, the default follows from flags that the mapping and
 * key switch passes derive from the program. Single key and strip values are relaxed atomics,
 * while key names and the range table sit behind spin locks. init() must succeed first: until then
 * the key setters do nothing and the key getters return neutral values.
 */
#include "Engine/EngineCore/BKeyboardUI.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr std::int32_t kModeOnKey = 1; // start criterion mode: start on key

// The pool block is never destructed key by key.
static_assert(std::is_trivially_destructible_v<BKeyboardUI::Key>);

constexpr auto kRelaxed = std::memory_order_relaxed;

// Colour code to host colour code; the inverse of kFromHost below except where several colours
// share a host code.
constexpr int kToHost[BKeyboardUI::kNumColors] = {17, 17, 3, 5, 0, 10, 8, 11, 1, 2, 4, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17};
// Where colours share a host code, the way back picks one of them: colours 7 and 14 both go out as
// 11, and 11 comes back as 14.
constexpr BKeyboardUI::Key::Color kFromHost[BKeyboardUI::kNumHostColors] = {
    BKeyboardUI::Key::Color(4),  BKeyboardUI::Key::Color(8),  BKeyboardUI::Key::Color(9),  BKeyboardUI::Key::Color(2),
    BKeyboardUI::Key::Color(10), BKeyboardUI::Key::Color(3),  BKeyboardUI::Key::Color(11), BKeyboardUI::Key::Color(12),
    BKeyboardUI::Key::Color(6),  BKeyboardUI::Key::Color(13), BKeyboardUI::Key::Color(5),  BKeyboardUI::Key::Color(14),
    BKeyboardUI::Key::Color(15), BKeyboardUI::Key::Color(16), BKeyboardUI::Key::Color(17), BKeyboardUI::Key::Color(18),
    BKeyboardUI::Key::Color(19), BKeyboardUI::Key::Color(20)};

constexpr std::int32_t kStrip0Mode = 3;
constexpr std::int32_t kStrip1Mode = 2;
constexpr float kStrip0Values[BKeyboardUI::kNumTouchstripValues] = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f};

// Slot of a value type in Touchstrip::values, -1 for none.
int touchstripSlot(int type) noexcept
{
    switch (type) {
    case 1: return 0;
    case 2: return 1;
    // Types 3 and 4 share a slot, so a value written as one is read back as the other.
    case 3:
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return -1;
    }
}

// The host parameters a hardware keyboard display walks.
constexpr int kNumHostDisplayParameters = 1024;
constexpr std::int64_t kHostHoldMs = 500;
constexpr float kHostDisplayThreshold = 0.01f;

bool isNote(int note) noexcept { return note >= 0 && note < BKeyboardUI::kNumKeys; }

// Marks the notes lo..hi that lie in 0..127.
void markRange(bool (&marked)[BKeyboardUI::kNumKeys], int lo, int hi) noexcept
{
    // Clipping both ends keeps the writes inside the array. A range wholly off the keyboard marks
    // nothing: 130..140 becomes 130..127 and the loop doesn't run; the same holds for lo above hi.
    if (lo < 0)
        lo = 0;
    if (hi > BKeyboardUI::kNumKeys - 1)
        hi = BKeyboardUI::kNumKeys - 1;
    for (int k = lo; k <= hi; ++k)
        marked[k] = true;
}

} // namespace

BKeyboardUI::Key::Color BKeyboardUI::Key::DefaultColor(std::int32_t flags) noexcept
{
    // The key switch flag outranks the mapped one, so a key with both shows as a key switch.
    if ((flags & kFlagKeySwitch) != 0)
        return colorKeySwitch;
    return (flags & kFlagMapped) != 0 ? colorMapped : colorUnmapped;
}

BKeyboardUI::Key::Type BKeyboardUI::Key::DefaultType(std::int32_t flags) noexcept
{
    return (flags & kFlagKeySwitch) != 0 ? typeKeySwitch : typeNormal;
}

BKeyboardUI::~BKeyboardUI()
{
    // The block goes back to the pool it was taken from, so that pool must outlive this object.
    if (m_keys != nullptr && m_pool != nullptr)
        m_pool->Free(m_keys);
    m_keys = nullptr;
}

bool BKeyboardUI::init(BPoolMem* pool)
{
    // A repeated call keeps the block it has and goes on to clear the state, so Key pointers
    // handed out earlier stay valid.
    if (m_keys == nullptr) {
        if (pool == nullptr)
            return false;
        void* block = pool->Alloc(sizeof(Key) * kNumKeys);
        if (block == nullptr)
            return false;
        // Stored only together with a block, so a later init() with another pool can't change
        // where the destructor frees it.
        m_pool = pool;
        m_keys = new (block) Key[kNumKeys];
    }
    for (int k = 0; k < kNumKeys; ++k) {
        SpinLockGuard guard(m_keys[k].lock);
        m_keys[k].name[0] = '\0';
    }
    {
        SpinLockGuard guard(m_rangesLock);
        // Only a name without text, or one already on this pool, is bound to it; text held from
        // another pool keeps its own.
        for (Range& range : m_ranges)
            if (!range.name.HasText() || range.name.GetPool() == pool)
                range.name.SetPool(pool);
    }
    reset();
    return true;
}

void BKeyboardUI::reset() noexcept
{
    // Without keys the whole reset is skipped, ranges and touch strips included. The pressed
    // support mode isn't touched here in any case.
    if (m_keys == nullptr)
        return;
    for (int k = 0; k < kNumKeys; ++k) {
        Key& key = m_keys[k];
        key.color.store(Key::colorUnmapped, kRelaxed);
        key.scriptColor.store(Key::colorNone, kRelaxed);
        key.pressed.store(0, kRelaxed);
        key.pressedChanges.store(0, kRelaxed);
        key.flags.store(0, kRelaxed);
        key.type.store(Key::typeNormal, kRelaxed);
        key.scriptType.store(Key::typeNone, kRelaxed);
        SpinLockGuard guard(key.lock);
        key.name[0] = '\0';
    }
    {
        SpinLockGuard guard(m_rangesLock);
        for (Range& range : m_ranges) {
            range.name = static_cast<const char*>(nullptr);
            range.minNote = -1;
            range.maxNote = -1;
        }
    }
    for (int s = 0; s < kNumTouchstrips; ++s) {
        m_touchstrips[s].mode.store(s == 0 ? kStrip0Mode : kStrip1Mode, kRelaxed);
        for (int v = 0; v < kNumTouchstripValues; ++v)
            m_touchstrips[s].values[v].store(s == 0 ? kStrip0Values[v] : 0.0f, kRelaxed);
    }
}

void BKeyboardUI::setKeyName(int note, const char* name) noexcept
{
    Key* key = getKey(note);
    if (key == nullptr)
        return;
    SpinLockGuard guard(key->lock);
    std::size_t n = 0;
    // Stops at kNameSize - 1 bytes to leave room for the terminator; a longer name loses its tail,
    // and a null name counts as empty. The cut is by bytes, so it can split a multi-byte
    // character.
    if (name != nullptr)
        while (n < kNameSize - 1 && name[n] != '\0')
            ++n;
    if (n > 0)
        std::memcpy(key->name, name, n);
    key->name[n] = '\0';
    // Counts every write, even of the same text, and does so under the lock together with the
    // text.
    key->nameVersion.fetch_add(1, kRelaxed);
}

void BKeyboardUI::getKeyName(int note, char (&out)[kNameSize]) const noexcept
{
    out[0] = '\0';
    const Key* key = getKey(note);
    if (key == nullptr)
        return;
    // Taking the lock writes to it, hence the cast in a const method. The copy is made under it,
    // so a name being replaced meanwhile is never seen half old and half new.
    SpinLockGuard guard(const_cast<Key*>(key)->lock);
    std::memcpy(out, key->name, kNameSize);
    out[kNameSize - 1] = '\0';
}

BKeyboardUI::Key* BKeyboardUI::getKey(int key) noexcept
{
    // The one check of block and note that the per-key methods go through: null before init() and
    // for notes outside the keyboard.
    return m_keys != nullptr && isNote(key) ? &m_keys[key] : nullptr;
}

const BKeyboardUI::Key* BKeyboardUI::getKey(int key) const noexcept
{
    return m_keys != nullptr && isNote(key) ? &m_keys[key] : nullptr;
}

void BKeyboardUI::setKeyColor(int note, Key::Color color) noexcept
{
    Key* key = getKey(note);
    if (key == nullptr)
        return;
    // The choice is stored apart from the colour in effect, so a later mapping or key switch pass
    // can tell whether it may recolour the key. colorNone gives the choice up: a key flagged as
    // mapped and not as key switch returns to colorMapped at once.
    key->scriptColor.store(color, kRelaxed);
    key->color.store(color != Key::colorNone ? color : Key::DefaultColor(key->flags.load(kRelaxed)), kRelaxed);
}

void BKeyboardUI::setKeyType(int note, Key::Type type) noexcept
{
    Key* key = getKey(note);
    if (key == nullptr)
        return;
    key->scriptType.store(type, kRelaxed);
    key->type.store(type != Key::typeNone ? type : Key::DefaultType(key->flags.load(kRelaxed)), kRelaxed);
}

BKeyboardUI::Key::Color BKeyboardUI::getKeyColor(int note) const noexcept
{
    const Key* key = getKey(note);
    return key != nullptr ? static_cast<Key::Color>(key->color.load(kRelaxed)) : Key::colorNone;
}

BKeyboardUI::Key::Color BKeyboardUI::getKeyColorScript(int note) const noexcept
{
    const Key* key = getKey(note);
    return key != nullptr ? static_cast<Key::Color>(key->scriptColor.load(kRelaxed)) : Key::colorNone;
}

BKeyboardUI::Key::Type BKeyboardUI::getKeyTypeScript(int note) const noexcept
{
    const Key* key = getKey(note);
    return key != nullptr ? static_cast<Key::Type>(key->scriptType.load(kRelaxed)) : Key::typeNone;
}

void BKeyboardUI::setKeyPressedSupportMode(ePressedSupportMode mode) noexcept
{
    // Any call clears the pressed states and their counts, even one that sets the mode already in
    // force.
    m_pressedSupportMode.store(mode, kRelaxed);
    resetPressed();
}

BKeyboardUI::ePressedSupportMode BKeyboardUI::getKeyPressedSupportMode() const noexcept
{
    return static_cast<ePressedSupportMode>(m_pressedSupportMode.load(kRelaxed));
}

void BKeyboardUI::resetPressed() noexcept
{
    if (m_keys == nullptr)
        return;
    for (int k = 0; k < kNumKeys; ++k) {
        m_keys[k].pressed.store(0, kRelaxed);
        m_keys[k].pressedChanges.store(0, kRelaxed);
    }
}

void BKeyboardUI::setKeyPressed(int note, int state) noexcept
{
    Key* key = getKey(note);
    if (key == nullptr || getKeyPressedSupportMode() != pressedSupportOn)
        return;
    // Any non-zero state counts as pressed, and repeating a state is no change: 1 followed by 100
    // adds one to the count, not two.
    const std::int32_t pressed = state != 0 ? 1 : 0;
    if (key->pressed.load(kRelaxed) == pressed)
        return;
    // Changes first: a reader that sees the new count knows a change happened even when it
    // catches the state flipped back between two looks.
    key->pressedChanges.fetch_add(1, kRelaxed);
    key->pressed.store(pressed, kRelaxed);
}

int BKeyboardUI::getKeyPressed(int note) const noexcept
{
    const Key* key = getKey(note);
    // Outside pressedSupportOn the answer is 0 even if storeKeyPressed() has put a state into the
    // key.
    if (key == nullptr || getKeyPressedSupportMode() != pressedSupportOn)
        return 0;
    return key->pressed.load(kRelaxed);
}

// Gate for both passes below. When it refuses, the flags keep their last values; one key without a
// script colour is enough to let the pass run for all keys.
bool BKeyboardUI::mayDeriveDefaults() const noexcept
{
    if (m_program == nullptr || m_keys == nullptr || !BOptions::showMappingOnMasterKB)
        return false;
    // Keys whose colour every script chose show nothing of the mapping.
    for (int k = 0; k < kNumKeys; ++k)
        if (m_keys[k].scriptColor.load(kRelaxed) == Key::colorNone)
            return true;
    return false;
}

void BKeyboardUI::applyFlag(std::int32_t bit, const bool (&marked)[kNumKeys]) noexcept
{
    for (int k = 0; k < kNumKeys; ++k) {
        Key& key = m_keys[k];
        // One store per key, so a script deriving a default meanwhile never sees the bit cleared
        // on a key that keeps it.
        const std::int32_t old = key.flags.load(kRelaxed);
        // Only the caller's bit changes. The other pass's bit survives, so the default below is
        // worked out from both, and the two passes can run in either order.
        const std::int32_t flags = marked[k] ? (old | bit) : (old & ~bit);
        key.flags.store(flags, kRelaxed);
        // A script's choice stays on show, but the flags are updated regardless: when the script
        // gives the key up later, its default reflects the latest pass.
        if (key.scriptColor.load(kRelaxed) == Key::colorNone)
            key.color.store(Key::DefaultColor(flags), kRelaxed);
        if (key.scriptType.load(kRelaxed) == Key::typeNone)
            key.type.store(Key::DefaultType(flags), kRelaxed);
    }
}

void BKeyboardUI::setKeyStateMapping() noexcept
{
    if (!mayDeriveDefaults())
        return;
    // Starts with no key marked, so keys that no zone covers any more lose the flag.
    bool marked[kNumKeys] = {};
    for (const BZone* zone : m_program->zones) {
        if (zone == nullptr)
            continue;
        const int lo = zone->lowKey;
        const int hi = zone->highKey;
        // A zone with an end off the keyboard, or with its ends reversed, is left out rather than
        // clipped: -1..60 marks nothing here, while a start criterion with those keys marks 0..60.
        if (isNote(lo) && isNote(hi) && lo <= hi)
            markRange(marked, lo, hi);
    }
    applyFlag(Key::kFlagMapped, marked);
}

void BKeyboardUI::setKeyStateKeyswitch() noexcept
{
    if (!mayDeriveDefaults())
        return;
    bool marked[kNumKeys] = {};
    for (int g = 0; g < m_program->GetNumGroups(); ++g) {
        const BGroup* group = m_program->GetGroup(g);
        if (group == nullptr)
            continue;
        for (const BParStartCriteria& c : group->startCriteria)
            if (c.mode == kModeOnKey)
                markRange(marked, c.keyLow, c.keyHigh);
    }
    applyFlag(Key::kFlagKeySwitch, marked);
}

// Writes state and count as given, without looking at the mode and without counting a change,
// unlike setKeyPressed().
void BKeyboardUI::storeKeyPressed(int note, std::int32_t pressed, std::int32_t changes) noexcept
{
    if (Key* key = getKey(note)) {
        key->pressed.store(pressed, kRelaxed);
        key->pressedChanges.store(changes, kRelaxed);
    }
}

void BKeyboardUI::storePressedSupportMode(ePressedSupportMode mode) noexcept
{
    // Leaves the pressed states alone, unlike setKeyPressedSupportMode(), so stored states and the
    // mode can be put back in either order.
    m_pressedSupportMode.store(mode, kRelaxed);
}

// ---- ranges --------------------------------------------------------------------------------

bool BKeyboardUI::setRange(int from, int to, const char* name) noexcept
{
    // A negative lower note would store the new range as free: refused like any note off the
    // keyboard.
    if (!isNote(from) || to > kNumKeys - 1)
        return false;
    // An upper note below the lower one gives a range of a single key: from 60, to -1 becomes
    // 60..60.
    const int hi = std::max(from, to);
    SpinLockGuard guard(m_rangesLock);
    // The free slot is looked for before any range is touched, so a full table refuses the call
    // and leaves the existing ranges as they were.
    int slot = -1;
    for (int r = 0; r < kNumRanges && slot < 0; ++r)
        if (m_ranges[r].isFree())
            slot = r;
    if (slot < 0)
        return false;
    // Ranges that lie wholly inside the new one are freed: setting 50..60 drops 52..58.
    for (Range& range : m_ranges) {
        if (range.isFree() || range.minNote < from || range.maxNote > hi)
            continue;
        range.name = static_cast<const char*>(nullptr);
        range.minNote = range.maxNote = -1;
    }
    for (Range& range : m_ranges)
        if (range.contains(from))
            range.maxNote = from - 1;
    for (Range& range : m_ranges)
        if (range.contains(hi))
            range.minNote = hi + 1;
    Range& added = m_ranges[slot];
    added.minNote = from;
    added.maxNote = hi;
    added.name = name != nullptr ? name : "";
    return true;
}

void BKeyboardUI::removeRange(int note) noexcept
{
    SpinLockGuard guard(m_rangesLock);
    for (Range& range : m_ranges) {
        if (!range.contains(note))
            continue;
        // The whole range goes, not just the one key: note 55 frees all of 50..60. The cast picks
        // the string's `const char*` assignment.
        range.name = static_cast<const char*>(nullptr);
        range.minNote = range.maxNote = -1;
        return;
    }
}

int BKeyboardUI::getRangeName(int note, char* out, int size) const noexcept
{
    if (out == nullptr || size <= 0)
        return 0;
    // Emptied first, so `out` is a valid string on each later return. A result of 0 can mean no
    // range at this note or a range without text.
    out[0] = '\0';
    SpinLockGuard guard(m_rangesLock);
    for (const Range& range : m_ranges) {
        if (!range.contains(note))
            continue;
        const char* text = range.name.c_str();
        if (text == nullptr)
            return 0;
        // Cut to leave room for the terminator, which the result doesn't count: with size 5,
        // "Strings" gives "Stri" and returns 4.
        const int n = std::min<int>(static_cast<int>(std::strlen(text)), size - 1);
        std::memcpy(out, text, static_cast<std::size_t>(n));
        out[n] = '\0';
        return n;
    }
    return 0;
}

int BKeyboardUI::getRangeMinNote(int note) const noexcept
{
    SpinLockGuard guard(m_rangesLock);
    for (const Range& range : m_ranges)
        if (range.contains(note))
            return range.minNote;
    return -1;
}

int BKeyboardUI::getRangeMaxNote(int note) const noexcept
{
    SpinLockGuard guard(m_rangesLock);
    for (const Range& range : m_ranges)
        if (range.contains(note))
            return range.maxNote;
    return -1;
}

// Takes a table slot, not a note. Both notes and the name are read under one lock, whereas
// separate calls for minimum and maximum can see the table before and after a change. An index off
// the table gives a default Range.
BKeyboardUI::Range BKeyboardUI::getRangeEntry(int index) const
{
    Range copy;
    if (index < 0 || index >= kNumRanges)
        return copy;
    SpinLockGuard guard(m_rangesLock);
    copy.name = m_ranges[index].name.c_str();
    copy.minNote = m_ranges[index].minNote;
    copy.maxNote = m_ranges[index].maxNote;
    return copy;
}

// ---- touch strips --------------------------------------------------------------------------

void BKeyboardUI::setTouchstripMode(int strip, eTouchstripMode mode) noexcept
{
    if (strip >= 0 && strip < kNumTouchstrips)
        m_touchstrips[strip].mode.store(mode, kRelaxed);
}

void BKeyboardUI::setTouchstripParValue(int strip, eTouchstripParType type, float value) noexcept
{
    const int slot = touchstripSlot(type);
    if (strip >= 0 && strip < kNumTouchstrips && slot >= 0)
        m_touchstrips[strip].values[slot].store(value, kRelaxed);
}

BKeyboardUI::eTouchstripMode BKeyboardUI::getTouchstripMode(int strip) const noexcept
{
    if (strip < 0 || strip >= kNumTouchstrips)
        return touchstripModeMin;
    return static_cast<eTouchstripMode>(m_touchstrips[strip].mode.load(kRelaxed));
}

float BKeyboardUI::getTouchstripParValue(int strip, eTouchstripParType type) const noexcept
{
    // An unknown type has no slot and reads as 0, like a strip that doesn't exist; the setter
    // ignores both.
    const int slot = touchstripSlot(type);
    if (strip < 0 || strip >= kNumTouchstrips || slot < 0)
        return 0.0f;
    return m_touchstrips[strip].values[slot].load(kRelaxed);
}

// ---- colours and the host display ------------------------------------------------------------

int BKeyboardUI::mapToABColors(int color) noexcept
{
    // A code off the table gets 16, the host code that colour 19 has too.
    return color >= 0 && color < kNumColors ? kToHost[color] : 16;
}

BKeyboardUI::Key::Color BKeyboardUI::mapFromABColors(int hostColor) noexcept
{
    return hostColor >= 0 && hostColor < kNumHostColors ? kFromHost[hostColor] : Key::colorMapped;
}

// Walks the host parameters, compares the value of each one bound to `program` with the value last
// reported for it, and asks for a refresh when one has moved. It isn't a pure query: each
// difference it reports is recorded as shown, so the next call no longer counts it.
bool BKeyboardUI::checkMustUpdateHostDisplay(int program) noexcept
{
    if (m_engine == nullptr || program < 0 || m_engine->GetProgram(program) == nullptr)
        return false;
    int changes = 0;
    for (int p = 0; p < kNumHostDisplayParameters; ++p) {
        BAutomationObject* binding =
            m_engine->IO_FindNextAutomationObjectRef(nullptr, p, BAutomationObject::addrHostPar);
        if (binding == nullptr || binding->programIdx != program)
            continue;
        int object = binding->objIdx;
        int row = binding->groupIdx;
        int scriptSlot = -1, kind = -1, index = -1;
        // A script control is addressed by its script slot and has no group row, so both replace
        // what the binding holds before the value is read.
        if (BParProperties::getScriptControlInfo(binding->parTag, scriptSlot, kind, index)) {
            object = scriptSlot;
            row = -1;
        }
        const float unity = m_engine
                                ->IO_GetEnginePar(binding->programIdx, binding->parTag, BParProperties::repUnity, object,
                                                  row, binding->chainIdx)
                                .GetF();
        const float value = BAutomationObject::doUnRange(*binding, unity);
        // A parameter touched from outside within the last 500 ms is passed over. Its last value
        // and changed mark stay as they are, so a difference still there afterwards is picked up
        // by a later call.
        if (binding->getMsSinceTouchedExternal() <= kHostHoldMs)
            continue;
        // Measured against the last reported value, not the last one seen, so slow drift adds up:
        // from 0.500, the steps 0.504 and 0.508 stay silent and 0.512 is reported.
        if (std::fabs(value - binding->lastExternalValue) > kHostDisplayThreshold || binding->changed) {
            binding->lastExternalValue = value;
            binding->changed = false;
            ++changes;
        }
    }
    // Fetched on a line of its own so that it runs on each pass that gets here; inside the `||` it
    // would be skipped whenever a parameter had changed.
    const bool requested = m_engine->fetchUpdateHostDisplay();
    return changes > 0 || requested;
}
