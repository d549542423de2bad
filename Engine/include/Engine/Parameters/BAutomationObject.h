#pragma once
// BAutomationObject: one host or MIDI automation binding of a parameter of an instrument, a
// group or a slot container. Kept by value in the owner's BHeapArray (pool block); bindings are
// added and removed by replacing the whole array inside a synced job (BEngine::NewAutomationObject
// and its kin); fix-ups after loading and effect reordering renumber them in place while the slot
// is suspended.
// Stored as a plain chunk-tree body inside the owner's automation list; read and written on the
// loading or saving thread.
// Ownership of the value fields (currentValue, changed, lastExternalValue, touchTimeUs,
// takeOverState): SetFromExternal writes them on the thread that delivers the controller or host
// value, the soft-value reports (BEngine::SetAutomationSoftValue) on the thread that changed the
// parameter. They are plain fields: a reader on another thread may see a value one event old,
// which soft take-over tolerates.

#include "Engine/Parameters/BParTag.h"
#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/SerArray.h"

#include <atomic>
#include <cstdint>
#include <string>

class BEngine;
struct BT2PrsVTagList;
struct BPrsVTag;
template <class T>
class BChainedList;
template <class T>
class BHeapArray;
namespace BAO_DETAIL {
class ParTagToString;
}

class BAutomationObject : public SER::BSerializable {
public:
    enum AddressMode : std::int32_t { addrUnknown = 0, addrMidiCtrl = 1, addrHostPar = 2 };
    static constexpr std::int32_t kNumAddressModes = 3;

    static constexpr std::uint16_t kChunkId = 0x01;
    static constexpr std::uint16_t kStructVersion = 0x71;
    // The older body: a send-chain flag instead of the effect bus.
    static constexpr std::uint16_t kStructVersionSendFlag = 0x70;

    // Touch time one second before now, so that a new binding counts as long untouched.
    BAutomationObject() noexcept : BAutomationObject(NowUs() - kUsPerSecond) {}
    explicit BAutomationObject(std::int64_t touchTime) noexcept : touchTimeUs(touchTime) {}
    BAutomationObject(const BAutomationObject&) noexcept = default;
    BAutomationObject& operator=(const BAutomationObject&) noexcept = default;
    ~BAutomationObject() override = default;

    bool isScriptGenerated() const noexcept { return scriptGenerated; }

    // The system clock in microseconds, the unit of touchTimeUs.
    static std::int64_t NowUs() noexcept;
    static constexpr std::int64_t kUsPerSecond = 1000000;
    // Milliseconds since the last external value (or since one second before construction).
    std::int64_t getMsSinceTouchedExternal() const noexcept;
    // Same binding: address mode, soft take-over, effect bus, address, tag, object index and
    // range; program and group index are not compared.
    bool IsEqual(const BAutomationObject& other) const noexcept;
    // Where the unity value x lies within the binding's range, 0..1: 0 within 0.001 of the range
    // start; a range narrower than 0.01 counts as 0.01 wide (keeping its direction).
    static float doUnRange(const BAutomationObject& binding, float x) noexcept;
    // Value kinds: continuous, or an on/off switch at 0.5 (kind 1 or more).
    static constexpr std::int32_t kContinuous = 0;
    static constexpr std::int32_t kSwitch = 2;
    // The kind that bindings of tag get: switches for the on tags of insert effects, send
    // effects and internal modulators.
    static std::int32_t ValueKindOf(BParTag tag) noexcept;
    // Soft take-over states: not yet compared, controller above or below the current value,
    // caught.
    enum TakeOverState : std::int8_t { takeOverUnknown = 0, takeOverAbove = 1, takeOverBelow = 2, takeOverCaught = 3 };

    // ---- key names of tags (BAOParTagToString.cpp) ------------------------------------------
    // [start-up] Builds the key-name table (property-table keys, alternative keys, script-control
    // keys); a second call does nothing. [shut-down] staticDeinit frees it; harmless when nothing
    // was built. Both run while no other thread converts keys.
    static void staticInit();
    static void staticDeinit();
    static BAO_DETAIL::ParTagToString* s_pPT2Str;
    // The table staticInit built, or one built on first use when start-up did not run.
    static const BAO_DETAIL::ParTagToString& KeyTable();

    // The key name of a parameter tag ("insert_effect_on" for 20, "pts_script_knob_1_0" for
    // 1223). Tags without a key name get their number as decimal text, so that a stored binding
    // keeps its tag; parTagNone gives "".
    static std::string ParTagToStr(BParTag tag);
    // The tag of a primary or alternative key name ("atkCurve") or of the decimal text
    // ParTagToStr gives; parTagNone for an unknown name or a null pointer.
    static BParTag StrToParTag(const char* key);

    // Chunk body. Writing and reading refuse an address mode outside 0..2 (SER::BWrongValue);
    // reading accepts 0x71 and 0x70, any other version raises SER::BUnknownVersion.
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    // Takes the context's program index, group index and engine; switch mode 2 for the on/off
    // tags of effects and internal modulators, 0 otherwise.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    // The effect bus that bodies and texts without one imply: a group binding addresses the
    // group's own effects (0), an instrument binding of an insert-effect tag the insert chain (1),
    // of a send-effect tag the chain the flag names, any other tag none (-1).
    static std::int32_t ImpliedChainIdx(std::int32_t groupIndex, BParTag tag, bool sendFXInInsertChain) noexcept;

    // [loading thread] Reads a version-2 binding list (BParPrsV2Multi.cpp) for the given program
    // and group (-1 for an instrument-level binding); returns the tags used.
    int PrsSetValues(std::int32_t programIndex, std::int32_t groupIndex, const BT2PrsVTagList* tags);
    // [loading thread] Reads a binding of the format before version 2; returns the tags used.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion, int groupIndex, int programIndex);

    // Automation lists of instruments, groups and slots: u32 n, then, when n is not 0, a counted
    // array of the bodies.
    template <class Range>
    static void WriteList(OV::GP::Stream& stream, const Range& bindings, std::uint32_t n, SER::WriteContext& context)
    {
        stream.writeU32(n);
        if (n != 0)
            SER::ARRAY::WriteBodies(stream, bindings, context);
    }
    enum class ListSizing { kAnnounced, kSmaller };
    // The list becomes n entries (kAnnounced; entries without a stored body stay default) or as
    // many as n and the stored count allow (kSmaller). Bodies beyond the entries are read past,
    // so the fields after the list stay in place.
    static void ReadList(OV::GP::Stream& stream, BHeapArray<BAutomationObject>& list, SER::ReadContext& context,
                         ListSizing sizing);

    // ---- external values (BAutomationObjectExternal.cpp) ------------------------------------
    // [audio or host parameter thread] Applies a controller or host value 0..1: a switch turns
    // on above 0.5; a continuous binding maps the value onto its range and, with soft take-over,
    // writes only once the mapped value has met the parameter's current value (within 0.001).
    // The parameter is written through the engine's dispatcher (unity representation, this
    // object only, final); without an engine only the binding's fields change. Allocates
    // nothing; the write is real-time safe where the tag's case is.
    void SetFromExternal(float value);
    // Installed by monitors and tests that watch what reaches the bindings; it sees every value
    // SetFromExternal is given, before it is applied.
    using ExternalValueObserver = void (*)(const BAutomationObject& binding, float value);
    static inline std::atomic<ExternalValueObserver> externalValueObserver{nullptr};

    std::int32_t adressMode = addrUnknown;
    bool softTakeOver = false;
    std::uint16_t adress = 0;
    BParTag parTag = parTagNone;
    std::int32_t programIdx = -1;
    std::int32_t groupIdx = -1; // -1 for instrument-level entries
    std::int32_t objIdx = -1;   // effect slot 0..7 or modulator index
    // The effect bus of the parameter (the generic index of its address), stored as the
    // binding's effect bus: 0 send effects, 1 insert effects, 3..18 insert bus 0..15, 20 the
    // main-effects bus, -1 none. Effect-slot reordering renumbers the bindings of its bus.
    std::int32_t chainIdx = -1;
    float rangeFrom = 0.0f;
    float rangeTo = 1.0f;
    // The version the text formats give a binding (major << 8 | minor); not part of the body.
    std::uint16_t version = kStructVersion;
    // Above 0 the external value acts as an on/off switch around 0.5.
    std::int32_t switchMode = 0;
    BEngine* engine = nullptr;
    bool scriptGenerated = false;

    // Value fields (see the ownership note above); not stored.
    // The parameter's unity value (0 or 1 for switches) as the binding last saw it.
    float currentValue = 0.0f;
    // Set when an external value changed the parameter.
    bool changed = false;
    // The last raw value received, 0..1.
    float lastExternalValue = 0.0f;
    std::int64_t touchTimeUs = 0;
    std::int8_t takeOverState = takeOverUnknown;
};
