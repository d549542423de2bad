// BInstrument: what the host learns about the instrument: its 512 automation parameters (through
// the host bindings of the slot containers), program and MIDI port names and the output buses.
// The queries run on the host's threads and read the bindings without a lock; the 500 ms rule of
// getParameterValue keeps a value the host is moving from snapping back.

#include "Engine/Model/BInstrument.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "Script/ScriptControlCodes.h"
#include "abFramework/ABTypes.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace script_control;

// Bindings above this tag that are not script controls take their display text from IInstrument.
constexpr int kLastEngineTag = 480;
// getParameterValue compares against the last recorded value, so slow drift adds up until it
// passes this step and is recorded once.
constexpr float kChangeThreshold = 0.01f;
constexpr std::size_t kMinBusNameLength = 32;

// A container whose program entries are all null does not count as loaded, however long its list
// is.
bool holdsInstrument(const BProgramContainer& container) noexcept
{
    for (const BProgram* program : container.programs)
        if (program != nullptr)
            return true;
    return false;
}

// A null string becomes an empty one, because constructing std::string from a null pointer is
// undefined.
std::string textOf(const BParVal& value)
{
    return value.GetS() != nullptr ? std::string(value.GetS()) : std::string();
}

// The layout code of a bus of `channels` channels (mono for anything unknown).
std::uint32_t layoutOfBus(int channels) noexcept
{
    // Indexed by channel count minus one: 3 channels give 4 and 8 give 9, while 0 or 9 channels
    // fall back to 1.
    static constexpr std::uint32_t kLayouts[] = {1, 2, 4, 5, 6, 7, 8, 9};
    return channels >= 1 && channels <= 8 ? kLayouts[channels - 1] : 1u;
}

} // namespace

// Searches the slots in order and returns the front binding of the first loaded container that has
// one for this parameter. Several bindings may share a parameter, but the name, value and text
// queries all describe this one. The result is null when the number is out of range or nothing is
// bound; otherwise it points into the container's list, and the caller does not own it.
BAutomationObject* BInstrument::FindHostBinding(unsigned parameter) const noexcept
{
    if (parameter >= static_cast<unsigned>(BProgramContainer::kNumHostParameters))
        return nullptr;
    for (int slot = 0; slot < kNumSlots; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (container == nullptr || !holdsInstrument(*container))
            continue;
        const auto& list = container->hostAutomationLists[parameter];
        if (!list.empty())
            return list.front();
    }
    return nullptr;
}

// Builds "parameter - program" for a bound parameter. An unbound one gets its number padded to
// three digits, so 7 becomes "#007".
void BInstrument::getParameterName(unsigned parameter, int, std::string& name) const
{
    const BAutomationObject* binding = FindHostBinding(parameter);
    if (binding == nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "#%03u", parameter);
        name = text;
        return;
    }
    const BProgram* program = GetProgram(binding->programIdx);
    if (binding->parTag == parFreeParam) {
        // For a free parameter objIdx indexes the program's own name list. "DynParam" stays when
        // the program is null, the index is out of range or the stored name is empty.
        const int index = binding->objIdx;
        name = "DynParam";
        if (program != nullptr && index >= 0 && static_cast<std::size_t>(index) < program->dynamicParameterNames.size() &&
            !program->dynamicParameterNames[static_cast<std::size_t>(index)].empty())
            name = program->dynamicParameterNames[static_cast<std::size_t>(index)];
    } else {
        name = const_cast<BInstrument*>(this)->IO_GetParameterName(binding->parTag, binding->programIdx, binding->objIdx,
                                                                   binding->chainIdx);
    }
    name += " - ";
    if (program != nullptr)
        name += program->name;
}

// Although const, this writes lastExternalValue and changed on the binding it finds, so a host
// query can alter shared state.
float BInstrument::getParameterValue(unsigned parameter) const
{
    BAutomationObject* binding = FindHostBinding(parameter);
    if (binding == nullptr)
        return 0.0f;
    int object = binding->objIdx;
    int row = binding->groupIdx;
    int scriptSlot = -1, kind = -1, index = -1;
    // A script control is addressed by its script slot with no group row, so both indices from the
    // binding are replaced before the engine is asked.
    if (BParProperties::getScriptControlInfo(binding->parTag, scriptSlot, kind, index)) {
        object = scriptSlot;
        row = -1;
    }
    const float value = const_cast<BInstrument*>(this)
                            ->IO_GetEnginePar(binding->programIdx, binding->parTag, BParProperties::repUnity, object,
                                              row, binding->chainIdx)
                            .GetF();
    const float result = BAutomationObject::doUnRange(*binding, value);
    // While the host's last touch is recent its own value goes back to it. The engine value just
    // read is dropped, and neither lastExternalValue nor changed is updated.
    if (binding->getMsSinceTouchedExternal() < kHostTouchHoldMs)
        return binding->lastExternalValue;
    // With 0.50 recorded, a result of 0.505 is returned but not recorded; 0.52 is recorded and
    // raises the changed flag.
    if (std::fabs(result - binding->lastExternalValue) > kChangeThreshold) {
        binding->lastExternalValue = result;
        binding->changed = true;
    }
    return result;
}

// Unlike the queries, which follow one binding, a write is offered to every existing slot
// container. It is dropped entirely while the suspend count is above zero.
void BInstrument::setParameterValue(unsigned parameter, float value, OV::AB::eThread)
{
    if (parameter >= static_cast<unsigned>(kNumHostParameterAddresses) || GetSuspendCount() > 0)
        return;
    // Parameter 37 sets bit 5 of word 1. The atomic OR keeps bits that other threads set in the
    // same word; relaxed order means that seeing a bit does not prove the containers have received
    // the value.
    hostAutomationMask[parameter >> 5].fetch_or(1u << (parameter & 31u), std::memory_order_relaxed);
    for (int slot = 0; slot < kNumSlots; ++slot)
        if (BProgramContainer* container = GetContainer(slot))
            container->ReceiveHostAutomation(slot, static_cast<int>(parameter), value);
}

// For script controls the text shows the control's current state and ignores the value passed in;
// for engine parameters it describes that value, whether or not it has been set. An unbound
// parameter still counts as answered, with "n/a".
bool BInstrument::getParameterAsString(unsigned parameter, float value, std::string& text) const
{
    const BAutomationObject* binding = FindHostBinding(parameter);
    if (binding == nullptr) {
        text = "n/a";
        return true;
    }
    auto* self = const_cast<BInstrument*>(this);
    const int program = binding->programIdx;
    int scriptSlot = -1, kind = -1, index = -1;
    if (BParProperties::getScriptControlInfo(binding->parTag, scriptSlot, kind, index)) {
        auto property = [&](int p, int extra = 0) {
            return self->IO_GetScriptUIControlProperty(program, scriptSlot, index, kind, p, extra);
        };
        char buffer[160];
        switch (kind) {
        case kKnob: {
            // A knob's own text wins; without one its value is printed as an integer and no unit
            // is added.
            const std::string label = textOf(property(kPropText));
            if (label.empty()) {
                std::snprintf(buffer, sizeof buffer, "%d", property(kPropValue).GetI());
                text = buffer;
                break;
            }
            static constexpr const char* kUnitFormats[] = {"%s", "%s dB", "%s Hz", "%s %%", "%s ms", "%s oc", "%s st"};
            const int unit = property(kPropUnit).GetI();
            // The range check guards the table index. Text "440" with unit 2 gives "440 Hz", and a
            // unit outside 1..6 leaves the text bare.
            std::snprintf(buffer, sizeof buffer, kUnitFormats[unit >= 1 && unit <= 6 ? unit : 0], label.c_str());
            text = buffer;
            break;
        }
        case kSlider:
            text = textOf(property(kPropText));
            break;
        case kSwitch:
            text = textOf(property(kPropText));
            if (text.empty())
                text = property(kPropValue).GetI() >= 1 ? "On" : "Off";
            break;
        case kXY:
            text = textOf(property(kPropText, binding->chainIdx));
            if (text.empty()) {
                std::snprintf(buffer, sizeof buffer, "%d", property(kPropValue).GetI());
                text = buffer;
            }
            break;
        default:
            text = "n/a";
            return false;
        }
        return true;
    }
    if (binding->parTag > kLastEngineTag)
        return IInstrument::getParameterAsString(parameter, value, text);
    // Maps the host's 0..1 linearly onto the binding's range: from 0.2 to 0.8, a value of 0.25
    // gives 0.35. A range with its ends swapped runs backwards, so from 1 to 0 the same value
    // gives 0.75.
    const float external = binding->rangeFrom + (binding->rangeTo - binding->rangeFrom) * value;
    text = textOf(self->IO_GetEngineParFromExternalVal(binding->parTag, BParProperties::repDisplay, external, program,
                                                       binding->groupIdx, binding->objIdx, 0));
    const char* unit = BParProperties::Get(binding->parTag).unit;
    if (unit != nullptr && unit[0] != '\0') {
        text += ' ';
        text += unit;
    }
    return true;
}

// The base class fills the structure first and the lines below override it, so that call has to
// stay at the top. An unbound parameter returns early with the neutral 0..1 range, a default of
// 0.5 and the unassigned flag.
bool BInstrument::getParameterInfo(unsigned parameter, OV::AB::ParameterInfo& info) const
{
    IInstrument::getParameterInfo(parameter, info);
    info.secondFlag = true;
    info.minimum = 0.0f;
    info.maximum = 1.0f;
    info.defaultValue = 0.5f;
    info.stepCount = 0;
    info.stepped = 0;
    const BAutomationObject* binding = FindHostBinding(parameter);
    if (binding == nullptr) {
        info.flags |= OV::AB::ParameterInfo::kFlagUnassigned;
        return true;
    }
    getParameterName(parameter, static_cast<int>(info.maxNameLength), info.name);
    // A positive switchMode is passed on as the step count, and exactly 2 also marks the parameter
    // as two-state. At zero or below it stays continuous.
    if (binding->switchMode > 0) {
        info.stepCount = static_cast<std::uint32_t>(binding->switchMode);
        info.stepped = 1;
        if (binding->switchMode == 2)
            info.kind = OV::AB::ParameterInfo::kKindTwoState;
    }
    info.automatable = true;
    info.afterFlags = 0;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    std::string label;
    const_cast<BInstrument*>(this)->IO_GetParameterProps(binding->parTag, binding->programIdx, minimum, maximum,
                                                         defaultValue, label);
    // Hosts see a 0..1 range, so the default is rescaled: 0 within -10..30 becomes 0.25. Equal
    // limits would divide by zero, so the default then passes unscaled.
    info.defaultValue = maximum != minimum ? (defaultValue - minimum) / (maximum - minimum) : defaultValue;
    info.label = label;
    return true;
}

// Looks only in the container of slot 0, and -1 stands for program 0.
void BInstrument::getProgramName(int program, std::string& name) const
{
    if (program == -1)
        program = 0;
    const BProgramContainer* first = GetContainer(0);
    const BProgram* instrument = first != nullptr ? first->GetProgram(program) : nullptr;
    name = instrument != nullptr ? instrument->name : std::string("<unknown>");
}

bool BInstrument::getMidiPortNames(std::map<int, std::string>& names, bool output) const
{
    // Only input ports have names; for outputs the map is left untouched.
    if (output)
        return false;
    names[0] = "Port A";
    names[1] = "Port B";
    names[2] = "Port C";
    names[3] = "Port D";
    return true;
}

bool BInstrument::getOutputBusProperties(unsigned bus, OV::AB::BusProperties& properties) const
{
    if (!m_outputDefaultsLoaded) {
        // Set before the load, so that a query made from inside InitDefaults does not start it
        // again.
        m_outputDefaultsLoaded = true;
        const_cast<BInstrument*>(this)->InitDefaults("outputs_sta.cfg");
    }
    ABBusProperty property;
    GetABBusProperties(static_cast<int>(bus), property);
    properties.channelLayout = layoutOfBus(property.numChannels);
    // The limit never falls below 32: a maxNameLength of 0 or 20 gives 32, and 64 gives 64.
    const std::size_t limit =
        properties.maxNameLength > 0 && static_cast<std::size_t>(properties.maxNameLength) > kMinBusNameLength
            ? static_cast<std::size_t>(properties.maxNameLength)
            : kMinBusNameLength;
    properties.name = property.name.substr(0, limit);
    // A bus without channels reports false, though the layout code and name have been filled in by
    // then.
    return property.numChannels > 0;
}
