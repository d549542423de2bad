// The hardware keyboard display: the 40 ms pass that sends a chosen instrument's key colours,
// types, names, pressed states and touch strips to the host, only where they differ from what
// was sent before.
#include "Engine/EngineCore/BEngineKeyboardUI.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BPoolMem.h"
#include "abFramework/InterfaceBase.h"

#include <cmath>
#include <cstring>

namespace {

using Key = BKeyboardUI::Key;

BPoolMem* poolOf(BEngine* engine) noexcept
{
    // Falls back to the global pool both without an engine and for an engine that has no pool of
    // its own.
    return engine != nullptr && engine->poolMem != nullptr ? engine->poolMem : BPoolMem::globalPoolMem;
}

bool valueChanged(float a, float b) noexcept
{
    // NaN counts as changed even against NaN, so a strip value that stays NaN is sent again on
    // each pass.
    return a != b || std::isnan(a) || std::isnan(b);
}

// Little-endian as the host layer packs its floats.
void putFloat(std::uint8_t* at, float value) noexcept
{
    // Copying bytes matters here: the floats start at offset 1 of a message, where a float pointer
    // would be misaligned.
    std::memcpy(at, &value, sizeof value);
}

} // namespace

// The object is itself a BKeyboardUI and serves as the mirror of what the host was last sent.
// m_none, which has no program, is the source shown while no instrument is chosen. The timer
// starts last, so that no pass is requested before both are initialised.
BEngineKeyboardUI::BEngineKeyboardUI(BEngine* engine, BProgram* program, OV::AB::InterfaceBase* host)
    : EventTarget(), BKeyboardUI(engine, program), m_host(host), m_none(engine, nullptr)
{
    init(poolOf(engine));
    m_none.init(poolOf(engine));
    m_timer = setEventTimer(kPassPeriodMs, 0);
}

BEngineKeyboardUI::~BEngineKeyboardUI()
{
    // The timer goes first, so no further pass is requested for an object that is being destroyed.
    killEventTimer(m_timer);
    m_timer = nullptr;
}

bool BEngineKeyboardUI::onEvent(std::uint32_t eventId, void*)
{
    if (eventId != kTimerEvent)
        return false;
    runPass();
    return true;
}

void BEngineKeyboardUI::send(unsigned id, const void* data, unsigned long size)
{
    // Without a host the message is dropped, yet the callers still update the mirror. The
    // const_cast only fits the host's parameter type.
    if (m_host != nullptr)
        m_host->notifyMicroOPIHost(id, const_cast<void*>(data), size);
}

// Chooses the program to show, in this order: the sole occupied slot if it is a single, the edited
// program, the first program of the current slot, the first listed program of an unmuted slot, and
// finally the first single, muted or not. -1 means none.
int BEngineKeyboardUI::getProgramIdx() const noexcept
{
    BEngine* engine = GetEngine();
    const BBank* multi = engine != nullptr ? engine->GetBank() : nullptr;
    if (multi == nullptr)
        return -1;
    int occupied = 0;
    int single = -1;
    // Ends early once two occupied slots and a single are known, since the code below asks only
    // whether there are none, one or more. occupied is therefore not a full count.
    for (int slot = 0; slot < BBank::kNumSlots && (occupied < 2 || single < 0); ++slot) {
        const BProgramContainer* container = engine->GetContainer(slot);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        ++occupied;
        if (container->kind == BProgramContainer::kSingle && single < 0)
            single = slot * BBank::kProgramsPerSlot;
    }
    if (occupied == 0)
        return -1;
    if (occupied == 1 && single >= 0)
        return single;
    if (multi->uiInfo.editedProgramIdx >= 0)
        return multi->uiInfo.editedProgramIdx;
    auto firstListed = [&](int slot) {
        const BProgramContainer* container = engine->GetContainer(slot);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty || container->programList.empty())
            return -1;
        // Program lists hold positions within their slot, so the slot's first program index is
        // added to get an index for the whole multi.
        return slot * BBank::kProgramsPerSlot + container->programList.front();
    };
    if (multi->currentSlotIdx >= 0 && multi->currentSlotIdx < BBank::kNumSlots) {
        const int current = firstListed(multi->currentSlotIdx);
        if (current >= 0)
            return current;
    }
    for (int slot = 0; slot < BBank::kNumSlots; ++slot) {
        if (multi->slotFlags[slot].mute != 0)
            continue;
        const int listed = firstListed(slot);
        if (listed >= 0)
            return listed;
    }
    return single;
}

void BEngineKeyboardUI::runPass()
{
    BEngine* engine = GetEngine();
    int p = getProgramIdx();
    BProgram* shown = nullptr;
    if (p >= 0 && engine != nullptr && engine->IO_ProgramActive(p))
        shown = engine->GetProgram(p);
    if (shown == nullptr) {
        // A program that is not active is treated as none. The first such pass goes on and sends
        // the m_none state to clear the display; later ones return at once.
        p = -1;
        if (m_previousProgram == -1)
            return;
    }
    const BKeyboardUI& source = shown != nullptr ? shown->keyboardUI : m_none;
    if (shown != nullptr && shown->keyboardUI.checkMustUpdateHostDisplay(p) && m_host != nullptr)
        m_host->onParameterInfoChange(-1, OV::AB::eParameterInfoAll);

    // Runs before m_previousProgram is updated at the end, because the comparison is what detects
    // a program change.
    sendKeys(source, p != m_previousProgram);
    // m_force makes one full pass resend types and colours; after that only differences go out.
    m_force = false;

    const ePressedSupportMode mode = source.getKeyPressedSupportMode();
    // Handled after sendKeys, which already used the source's new mode. Because the mirror is then
    // reset to 0, a key held during a switch to on differs from it and is sent again on the next
    // pass.
    if (mode != getKeyPressedSupportMode()) {
        // The pressed states shown are cleared; the pressed changes seen stay, so that a key
        // pressed and released before the switch is not shown as a fresh press next pass.
        storePressedSupportMode(mode);
        for (int k = 0; k < kNumKeys; ++k)
            if (Key* key = getKey(k))
                storeKeyPressed(k, 0, key->pressedChanges.load(std::memory_order_relaxed));
        const std::uint8_t on = mode == pressedSupportOn ? 1 : 0;
        send(msgPressedSupport, &on, kPressedSupportSize);
    }

    for (int strip = 0; strip < kNumTouchstrips; ++strip)
        sendTouchstrip(source, strip);
    m_previousProgram = p;
}

void BEngineKeyboardUI::sendKeys(const BKeyboardUI& source, bool programChanged)
{
    const bool pressedShown = source.getKeyPressedSupportMode() == pressedSupportOn;
    for (int k = 0; k < kNumKeys; ++k) {
        const Key* from = source.getKey(k);
        Key* mirror = getKey(k);
        if (from == nullptr || mirror == nullptr)
            continue;
        const std::uint8_t key = static_cast<std::uint8_t>(k);

        const std::int32_t type = from->type.load(std::memory_order_relaxed);
        // The mirror is updated first and the message is built from it, so the two agree. The host
        // learns only whether the key is a key switch, so a change between two other types still
        // sends a message, with 0.
        if (m_force || mirror->type.load(std::memory_order_relaxed) != type) {
            setKeyType(k, static_cast<Key::Type>(type));
            const std::uint8_t message[kKeySwitchSize] = {
                key, static_cast<std::uint8_t>(mirror->type.load(std::memory_order_relaxed) == Key::typeKeySwitch ? 1 : 0)};
            send(msgKeySwitch, message, kKeySwitchSize);
        }

        const std::int32_t color = from->color.load(std::memory_order_relaxed);
        if (m_force || mirror->color.load(std::memory_order_relaxed) != color) {
            setKeyColor(k, static_cast<Key::Color>(color));
            const std::uint8_t message[kKeyColorSize] = {
                key, static_cast<std::uint8_t>(mapToABColors(mirror->color.load(std::memory_order_relaxed)))};
            send(msgKeyColor, message, kKeyColorSize);
        }

        if (pressedShown) {
            const std::int32_t state = source.getKeyPressed(k);
            const std::int32_t changes = from->pressedChanges.load(std::memory_order_relaxed);
            const std::int32_t shownState = getKeyPressed(k);
            // Suppose state and shown state are both 0, but the change count went from 4 to 6.
            // Then 1 is sent and stored with count 6, and the next pass finds 0 against 1 and
            // sends 0. After a program change the real state is sent directly, since the counts
            // belong to different programs.
            const bool missedChange = changes != mirror->pressedChanges.load(std::memory_order_relaxed);
            if (state != shownState || missedChange || programChanged) {
                // A press and release between two passes shows as the opposite state for one
                // pass; the next pass then finds the states different and sends the real one.
                const std::int32_t sent = state == shownState && missedChange && !programChanged ? 1 - state : state;
                storeKeyPressed(k, sent, changes);
                const std::uint8_t message[kKeyPressedSize] = {key, static_cast<std::uint8_t>(sent)};
                send(msgKeyPressed, message, kKeyPressedSize);
            } else {
                storeKeyPressed(k, mirror->pressed.load(std::memory_order_relaxed), changes);
            }
        }

        // Read before the name is copied. If the version moves on in the meantime, the older
        // number is the one stored, and the next pass compares the name again.
        const std::int32_t version = from->nameVersion.load(std::memory_order_relaxed);
        // A program change forces the comparison, because the version numbers of two programs can
        // be equal while their names differ.
        if (programChanged || version != mirror->nameVersion.load(std::memory_order_relaxed)) {
            std::uint8_t message[kKeyNameSize] = {key};
            bool differs = false;
            {
                // Mirror first, as everywhere the two are taken together.
                SpinLockGuard mirrorGuard(mirror->lock);
                SpinLockGuard sourceGuard(const_cast<Key*>(from)->lock);
                // The comparison ends at the terminator, so leftover bytes behind it do not count
                // as a change. The last byte is forced to zero below, which keeps the mirrored
                // name terminated.
                if (std::strncmp(mirror->name, from->name, kNameSize) != 0) {
                    differs = true;
                    std::memcpy(mirror->name, from->name, kNameSize);
                    mirror->name[kNameSize - 1] = '\0';
                    std::memcpy(message + 1, mirror->name, kNameSize);
                }
            }
            mirror->nameVersion.store(version, std::memory_order_relaxed);
            // Sent after both spin locks are released, so that the host call does not run while a
            // thread setting a name spins on them.
            if (differs)
                send(msgKeyName, message, kKeyNameSize);
        }
    }
}

void BEngineKeyboardUI::sendTouchstrip(const BKeyboardUI& source, int strip)
{
    // Strips count from 0 here and from 1 in the messages.
    const std::uint8_t number = static_cast<std::uint8_t>(strip + 1);
    const eTouchstripMode mode = source.getTouchstripMode(strip);
    if (mode != getTouchstripMode(strip)) {
        setTouchstripMode(strip, mode);
        const std::uint8_t message[kTouchstripModeSize] = {number, static_cast<std::uint8_t>(mode)};
        send(msgTouchstripMode, message, kTouchstripModeSize);
    }
    // Copies one changed value into the mirror and reports whether it did. The messages below read
    // the mirror, so a value has to be taken before it is sent.
    auto take = [&](eTouchstripParType type) {
        const float value = source.getTouchstripParValue(strip, type);
        if (!valueChanged(value, getTouchstripParValue(strip, type)))
            return false;
        setTouchstripParValue(strip, type, value);
        return true;
    };
    // These two parameters have a message each, so one can go out without the other.
    for (const auto& [type, id] : {std::pair{touchstripPar1, msgTouchstripValue1}, std::pair{touchstripPar2, msgTouchstripValue2}}) {
        if (!take(type))
            continue;
        std::uint8_t message[kTouchstripValueSize] = {number};
        putFloat(message + 1, getTouchstripParValue(strip, type));
        send(id, message, kTouchstripValueSize);
    }
    // Each result is stored before the test. Calling take inside the || expression would stop at
    // the first change and leave the later values stale in the message.
    const bool v3 = take(touchstripPar3);
    const bool v5 = take(touchstripPar5);
    const bool v6 = take(touchstripPar6);
    if (v3 || v5 || v6) {
        std::uint8_t message[kTouchstripValuesSize] = {number};
        // One message carries all three values even if a single one changed: the strip number at
        // byte 0, then four-byte floats at 1, 5 and 9.
        putFloat(message + 1, getTouchstripParValue(strip, touchstripPar3));
        putFloat(message + 5, getTouchstripParValue(strip, touchstripPar5));
        putFloat(message + 9, getTouchstripParValue(strip, touchstripPar6));
        send(msgTouchstripValues, message, kTouchstripValuesSize);
    }
}
