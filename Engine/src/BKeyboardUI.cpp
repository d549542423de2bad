/*
 * Holds the display state of each key, written by scripts and by the instrument's mapping. A
 * script's choice is stored beside the shown value; while that choice is none, the shown value is
 * a default derived from the key's flags. The mapping and keyswitch passes each collect their
 * notes in a local array, and applyFlag then updates one flag bit and the defaults that depend on
 * it. Until init has succeeded there are no keys: setters do nothing and getters return none or 0.
 */
#include "Engine/BKeyboardUI.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/BGroup.h"
#include "Engine/BParStartCriteria.h"
#include "Engine/BProgram.h"
#include "Engine/BZone.h"

#include <new>
#include <type_traits>

namespace {

constexpr std::int32_t kModeOnKey = 1; // start criterion mode: start on key

// The pool block is never destructed key by key.
static_assert(std::is_trivially_destructible_v<BKeyboardUI::Key>);

// Relaxed access keeps each single value whole but orders nothing else, so no field may be used to
// signal that other data is ready.
constexpr auto kRelaxed = std::memory_order_relaxed;

bool isNote(int note) noexcept { return note >= 0 && note < BKeyboardUI::kNumKeys; }

// Marks the notes lo..hi that lie in 0..127.
void markRange(bool (&marked)[BKeyboardUI::kNumKeys], int lo, int hi) noexcept
{
    // A range of -5 to 10 marks 0 to 10. A reversed range, or one wholly outside such as 130 to
    // 140, leaves lo above hi and marks nothing.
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
    // The keyswitch bit is tested first, so a key that is both mapped and a keyswitch shows the
    // keyswitch colour.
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
    // The block goes back to the pool it came from, so that pool must outlive this object.
    if (m_keys != nullptr && m_pool != nullptr)
        m_pool->Free(m_keys);
    m_keys = nullptr;
}

bool BKeyboardUI::init(BPoolMem* pool)
{
    // A repeated call keeps the existing array and its pool, ignores the argument and only resets
    // the keys. After a failed allocation nothing has been stored, so a later call can try again.
    if (m_keys == nullptr) {
        if (pool == nullptr)
            return false;
        void* block = pool->Alloc(sizeof(Key) * kNumKeys);
        if (block == nullptr)
            return false;
        m_pool = pool;
        m_keys = new (block) Key[kNumKeys];
    }
    reset();
    return true;
}

void BKeyboardUI::reset() noexcept
{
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
        // The name is text and not a single atomic value, so it is written under the key's own
        // lock, held until the end of this pass.
        SpinLockGuard guard(key.lock);
        key.name[0] = '\0';
    }
}

BKeyboardUI::Key* BKeyboardUI::GetKey(int key) noexcept
{
    return m_keys != nullptr && isNote(key) ? &m_keys[key] : nullptr;
}

const BKeyboardUI::Key* BKeyboardUI::GetKey(int key) const noexcept
{
    return m_keys != nullptr && isNote(key) ? &m_keys[key] : nullptr;
}

void BKeyboardUI::setKeyColor(int note, Key::Color color) noexcept
{
    Key* key = GetKey(note);
    if (key == nullptr)
        return;
    key->scriptColor.store(color, kRelaxed);
    // Passing colorNone withdraws the script's choice: a key with the keyswitch flag returns to
    // colorKeySwitch at once, without waiting for a new mapping pass.
    key->color.store(color != Key::colorNone ? color : Key::DefaultColor(key->flags.load(kRelaxed)), kRelaxed);
}

void BKeyboardUI::setKeyType(int note, Key::Type type) noexcept
{
    Key* key = GetKey(note);
    if (key == nullptr)
        return;
    key->scriptType.store(type, kRelaxed);
    key->type.store(type != Key::typeNone ? type : Key::DefaultType(key->flags.load(kRelaxed)), kRelaxed);
}

BKeyboardUI::Key::Color BKeyboardUI::getKeyColor(int note) const noexcept
{
    const Key* key = GetKey(note);
    return key != nullptr ? static_cast<Key::Color>(key->color.load(kRelaxed)) : Key::colorNone;
}

BKeyboardUI::Key::Color BKeyboardUI::getKeyColorScript(int note) const noexcept
{
    const Key* key = GetKey(note);
    // colorNone can mean that no script chose a colour, that the note is out of range or that
    // there are no keys yet.
    return key != nullptr ? static_cast<Key::Color>(key->scriptColor.load(kRelaxed)) : Key::colorNone;
}

BKeyboardUI::Key::Type BKeyboardUI::getKeyTypeScript(int note) const noexcept
{
    const Key* key = GetKey(note);
    return key != nullptr ? static_cast<Key::Type>(key->scriptType.load(kRelaxed)) : Key::typeNone;
}

void BKeyboardUI::setKeyPressedSupportMode(ePressedSupportMode mode) noexcept
{
    m_pressedSupportMode.store(mode, kRelaxed);
    // Clearing here keeps presses recorded under the previous mode from showing up under the new
    // one.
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
    Key* key = GetKey(note);
    if (key == nullptr || getKeyPressedSupportMode() != pressedSupportOn)
        return;
    // Any non-zero state counts as pressed, so 127 followed by 64 is one change, while a press and
    // its release are two.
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
    const Key* key = GetKey(note);
    if (key == nullptr || getKeyPressedSupportMode() != pressedSupportOn)
        return 0;
    return key->pressed.load(kRelaxed);
}

bool BKeyboardUI::mayDeriveDefaults() const noexcept
{
    // When this returns false the calling pass ends early, and the flags keep the values of the
    // last pass that ran.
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
        // Unmarked keys lose the bit, so marked must describe the whole keyboard and not just
        // additions. The other flag's bit is left as it was.
        const std::int32_t flags = marked[k] ? (old | bit) : (old & ~bit);
        key.flags.store(flags, kRelaxed);
        // Colour and type are tested separately: a script that chose only the colour still gets
        // the type derived from the flags.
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
    bool marked[kNumKeys] = {};
    for (const BZone* zone : m_program->zones) {
        if (zone == nullptr)
            continue;
        const int lo = zone->lowKey;
        const int hi = zone->highKey;
        // A zone with a limit outside the keyboard or with reversed limits is skipped whole,
        // unlike the start criteria below, whose ranges are clipped.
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
        // Ranges from several groups may overlap; marking a note twice changes nothing.
        for (const BParStartCriteria& c : group->startCriteria)
            if (c.mode == kModeOnKey)
                markRange(marked, c.keyLow, c.keyHigh);
    }
    applyFlag(Key::kFlagKeySwitch, marked);
}
