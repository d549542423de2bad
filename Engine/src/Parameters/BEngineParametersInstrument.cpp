// The instrument settings of the parameter dispatchers: the output of an insert bus (484), the
// instrument's key and velocity range (486..489) and its handling of the standard controllers
// (495..498), raw values in every representation (a text asked for is empty); and the automation soft value (707, writer
// only, both levels), which hands a changed value on to the host and MIDI automation bindings.
// Writes store one field without allocation or lock and are safe on the audio thread; the one
// exception, the latency compensation after a bus output change, runs on the control side only.

#include "Parameters/BEngineParameters.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/EngineCore/HostBinding.h"

#include <cstdint>

namespace {

constexpr int kBusOutput = 484;
constexpr int kLowKey = 486;
constexpr int kHighKey = 487;
constexpr int kLowVelocity = 488;
constexpr int kHighVelocity = 489;
constexpr int kCC64Mode = 495;
constexpr int kCC7MaxVolume = 496;
constexpr int kStdCC7And10 = 497;
constexpr int kStdCC120And123 = 498;
constexpr int kAutomationSoftValue = 707;

// Insert bus 0 is bus number 3.
constexpr int kFirstInsertBusNumber = BInsertBus::kFirstInsertBusNumber;

// The sustain-pedal modes the instrument chunk can store: sustain and controller, sustain
// without controller, controller only. Any other mode would make the instrument unsavable.
bool storableCC64Mode(std::int32_t mode) noexcept { return mode == 0 || mode == 1 || mode == 3; }

std::uint8_t* rangeField(BProgram& p, int tag) noexcept {
    switch (tag) {
    case kLowKey: return &p.lowKey;
    case kHighKey: return &p.highKey;
    case kLowVelocity: return &p.lowVelocity;
    case kHighVelocity: return &p.highVelocity;
    default: return nullptr;
    }
}

bool* flagField(BProgram& p, int tag) noexcept {
    switch (tag) {
    case kStdCC7And10: return &p.useStdCC_7_10;
    case kStdCC120And123: return &p.useStdCC_120_123;
    default: return nullptr;
    }
}

// A raw value in every representation but the display text, which is empty: these tags have no
// text, and a number's bits handed out as a text pointer would be read as one.
BParVal raw(const EP_ValueConverter& conv, BParVal value) noexcept {
    return conv.Rep() == BParProperties::repDisplay ? BParVal(EP_ValueConverter::EmptyText()) : value;
}

// The automation soft value's packed generic index: the automated tag in bits 0..15, its generic
// index (signed 8 bits) in bits 16..23, the host gesture action in bits 24..27.
void reportSoftValue(const ep::Objects& o, const ep::WriteContext& w, int groupIdx) noexcept {
    const auto packed = static_cast<std::uint32_t>(o.genericIdx);
    const auto tag = static_cast<BParTag>(packed & 0xFFFFu);
    const int generic = static_cast<std::int8_t>((packed >> 16) & 0xFFu);
    const auto action = static_cast<HostAutomationAction>((packed >> 24) & 0xFu);
    o.engine->SetAutomationSoftValue(w.value.GetF(), o.programIdx, groupIdx, o.objectIdx, generic, tag, action,
                                     OV::AB::eThreadMain);
}

} // namespace

namespace ep {

bool IsInstrumentSettingsTag(BParTag t) noexcept {
    const int tag = t;
    return tag == kBusOutput || (tag >= kLowKey && tag <= kHighVelocity) ||
           (tag >= kCC64Mode && tag <= kStdCC120And123) || tag == kAutomationSoftValue;
}

bool IsAutomationSoftValueTag(BParTag tag) noexcept { return tag == kAutomationSoftValue; }

bool GetInstrumentSettingsPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    // Output channels have no instrument: these tags have no case there.
    if (o.program == nullptr)
        return false;
    BProgram& p = *o.program;
    const int tag = conv.Tag();
    if (tag == kBusOutput) {
        // The reader takes the whole generic index; bits above the bus selector name no bus.
        const int g = o.genericIdx;
        const BInsertBus* bus = g >= kFirstInsertBusNumber && g < kFirstInsertBusNumber + BProgram::kNumInsertBuses
                                    ? p.GetInsertBus(g - kFirstInsertBusNumber)
                                    : nullptr;
        if (bus == nullptr)
            return false;
        out = raw(conv, BParVal(static_cast<int>(bus->outputTarget)));
        return true;
    }
    if (const std::uint8_t* range = rangeField(p, tag)) {
        out = raw(conv, BParVal(static_cast<int>(*range)));
        return true;
    }
    if (const bool* flag = flagField(p, tag)) {
        out = raw(conv, BParVal(*flag));
        return true;
    }
    switch (tag) {
    case kCC64Mode: out = raw(conv, BParVal(static_cast<int>(p.cc64Mode))); return true;
    case kCC7MaxVolume: out = raw(conv, BParVal(static_cast<int>(p.cc7MaxVolume))); return true;
    default: return false; // 707 has no reader
    }
}

void SetInstrumentSettingsPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    const int tag = w.conv.Tag();
    if (tag == kAutomationSoftValue) {
        if (o.outputChannel < 0)
            reportSoftValue(o, w, -1);
        return;
    }
    if (o.program == nullptr)
        return;
    BProgram& p = *o.program;
    const BParVal& v = w.value;
    if (tag == kBusOutput) {
        // The frame runs one pass per bus of an all-buses spread, each with its own selector.
        const int selector = static_cast<std::int16_t>(o.genericIdx & 0xFFFF);
        BInsertBus* bus = p.GetInsertBus(selector - kFirstInsertBusNumber);
        if (bus == nullptr || bus->outputTarget == v.GetI())
            return;
        bus->outputTarget = v.GetI();
        // A bus that leaves the main bus's input must wait for the main chain too: its output
        // delay follows the route. Delay lines are resized (allocated) on the control side only.
        if (!w.audioThread)
            p.UpdateLatencyCompensation(false);
        return;
    }
    if (std::uint8_t* range = rangeField(p, tag)) {
        *range = static_cast<std::uint8_t>(v.GetI() & 0xFF);
        return;
    }
    // The controller handling is carried out by the instrument's generated system script; the
    // mark asks the frame to rebuild it after the write.
    if (bool* flag = flagField(p, tag)) {
        *flag = FlagOf(v);
        result.scriptsChanged = true;
        return;
    }
    switch (tag) {
    case kCC64Mode:
        if (!storableCC64Mode(v.GetI()))
            return;
        p.cc64Mode = v.GetI();
        result.scriptsChanged = true;
        return;
    case kCC7MaxVolume:
        p.cc7MaxVolume = v.GetI();
        result.scriptsChanged = true;
        return;
    default: return;
    }
}

void SetGroupAutomationSoftValue(const Objects& o, const WriteContext& w) noexcept {
    reportSoftValue(o, w, o.groupIdx);
}

} // namespace ep
