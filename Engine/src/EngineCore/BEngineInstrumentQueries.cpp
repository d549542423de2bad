// The engine's answers to the instrument interface: program and parameter names, parameter
// ranges and the output buses the host is offered. Host threads call them; they read the multi
// without a lock, as the host's name and value queries always have.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "gp/StringEncoding.h"

#include <cstdio>

namespace {

// Property ids for IO_GetScriptUIControlProperty. Knobs and sliders keep their default under
// different ids, which is why there are two.
constexpr int kPropName = 66;
constexpr int kPropKnobDefault = 16;
constexpr int kPropSliderDefault = 49;
constexpr int kPropMinimum = 21;
constexpr int kPropMaximum = 22;

// The widest partition that is still offered as one bus.
constexpr int kMaxChannelsPerBus = 8;

} // namespace

void BEngine::SendHostAutomation(std::uint16_t parameter, float value, HostAutomationAction action,
                                 OV::AB::eThread thread)
{
    // Without a host, or for a parameter outside the static plug-in range, the call does nothing.
    if (hostInterface == nullptr || parameter >= kNumStaticPluginParameters)
        return;
    // A gesture is a complete edit in one call: touch, change, release. Begin sends touch and
    // change, end sends change and release, and any other action sends the change alone. The value
    // goes out in each case, always between touch and release.
    const bool begins = action == hostAutomationBegin || action == hostAutomationGesture;
    const bool ends = action == hostAutomationEnd || action == hostAutomationGesture;
    if (begins)
        hostInterface->touchAutomationParameter(parameter, thread);
    hostInterface->changeAutomationParameter(parameter, value, thread);
    if (ends)
        hostInterface->releaseAutomationParameter(parameter, thread);
}

void BEngine::EnableABOverloadDetection(bool enable)
{
    hostOverloadDetection = enable;
}

bool BEngine::GetShowProgressDialog()
{
    return true;
}

float BEngine::IO_GetCPUUsage()
{
    return 0.0f;
}

std::string BEngine::IO_GetProgramName(int program, bool) const
{
    const BProgram* p = GetProgram(program);
    // An index without a program gives an empty string, never an error text. The second argument
    // is not used.
    return p != nullptr ? p->name : std::string();
}

std::string BEngine::IO_GetParameterName(BParTag tag, int program, int object, int generic)
{
    const int t = static_cast<int>(tag);
    constexpr int kFirst = BParProperties::kScriptControlKinds[0].base - 1; // 710
    constexpr int kLast = BParProperties::kScriptControlKinds[3].base +
                          BParProperties::kScriptSlots * BParProperties::kScriptControlsPerSlot; // 10957
    // Tags outside the span of the script controls take their name from the fixed table, with
    // "unknown" where the table has none.
    if (t < kFirst || t > kLast) {
        const char* name = BParProperties::GetParameterName(tag);
        return name != nullptr ? name : "unknown";
    }
    for (const BParProperties::ScriptControlKind& kind : BParProperties::kScriptControlKinds) {
        const int offset = t - kind.base;
        // Each kind owns a block of kScriptSlots * kScriptControlsPerSlot tags starting at its
        // base. A negative or too large offset means that the tag belongs to another kind.
        if (offset < 0 || offset >= BParProperties::kScriptSlots * BParProperties::kScriptControlsPerSlot)
            continue;
        // The object names the script slot; any other object reads as control 0.
        const bool slotObject = object >= 0 && object < BParProperties::kScriptSlots;
        // Within a block the slots follow one another. For object 2 an offset of 2 *
        // kScriptControlsPerSlot + 5 gives index 5.
        const int index = slotObject ? offset - BParProperties::kScriptControlsPerSlot * object : 0;
        if (index == -1)
            return "<error>";
        const BParVal text = IO_GetScriptUIControlProperty(program, object, index, kind.controlType, kPropName, generic);
        return OV::GP::StringEncoding(text.GetS(), OV::GP::StringEncoding::eSystemEncoding);
    }
    // Reached by tags inside the overall span that lie in no kind's block.
    return "<error>";
}

void BEngine::IO_GetParameterProps(BParTag tag, int program, float& minimum, float& maximum, float& defaultValue,
                                   std::string& label)
{
    int scriptSlot = -1;
    int kind = -1;
    int index = -1;
    // Script controls have no fixed row: their range comes from the running script's properties
    // and their label is always empty.
    if (BParProperties::getScriptControlInfo(tag, scriptSlot, kind, index)) {
        label.clear();
        // This kind has a fixed range of 0 to 1 with default 0, so the script is not asked.
        if (kind == 13) {
            minimum = 0.0f;
            maximum = 1.0f;
            defaultValue = 0.0f;
            return;
        }
        auto property = [&](int p) {
            return static_cast<float>(IO_GetScriptUIControlProperty(program, scriptSlot, index, kind, p, 0).GetI());
        };
        minimum = property(kPropMinimum);
        maximum = property(kPropMaximum);
        // Kinds 2 and 9 have a default property of their own; the remaining kinds start at their
        // minimum.
        defaultValue = property(kind == 2 ? kPropKnobDefault : kind == 9 ? kPropSliderDefault : kPropMinimum);
        return;
    }
    const BParProperties& row = BParProperties::Get(tag);
    label = row.unit != nullptr ? row.unit : "";
    defaultValue = static_cast<float>(static_cast<int>(row.defValue));
    // A row with a UnityToNat conversion reports its natural limits. One without it is described
    // by the plain range 0 to 1.
    if (row.UnityToNat != nullptr) {
        minimum = static_cast<float>(static_cast<int>(row.GetMinValueN()));
        maximum = static_cast<float>(static_cast<int>(row.GetMaxValueN()));
    } else {
        minimum = 0.0f;
        maximum = 1.0f;
    }
}

void BEngine::GetABBusProperties(int bus, ABBusProperty& property) const
{
    // Reset first, so each early return leaves a default property rather than what the caller
    // passed in. A bus past the last partition ends that way too.
    property = ABBusProperty{};
    if (bank == nullptr || bus < 0)
        return;
    const BOutputConfiguration& config = bank->outputConfiguration;
    const int limit = GetNumOutputsAsDefined();
    int channelSum = 0;
    int firstBus = 0; // the first bus of the partition being looked at
    // Buses are numbered by walking the partitions in order. With partitions of 2, 16 and 2
    // channels and a high enough limit, bus 0 is the first pair, buses 1 to 16 are single
    // channels, bus 17 is the last pair and bus 18 is the first unassigned one.
    for (int p = 0; p < BOutputConfiguration::kMaxPartitions; ++p) {
        const OutputPartition& partition = config.partitions[p];
        if (partition.numChannels <= 0) {
            // This and every later bus is the unassigned partition, one channel each.
            char name[64];
            std::snprintf(name, sizeof name, "%s unassigned [%d]", "", bus - firstBus + 1);
            property.numChannels = 1;
            property.assigned = false;
            property.name = name;
            return;
        }
        int channels = partition.numChannels;
        if (channelSum + channels > limit) {
            // A partition that crosses the output limit is cut to what is left: with a limit of
            // 12, the 16-channel partition after a pair keeps 10. If nothing is left, the property
            // stays at its default.
            channels = limit - channelSum;
            if (channels <= 0)
                return;
        }
        channelSum += channels;
        // Decided on the cut channel count: 16 channels cut to 8 become one bus, cut to 10 they
        // become ten single-channel buses.
        const int buses = channels <= kMaxChannelsPerBus ? 1 : channels;
        if (bus < firstBus + buses) {
            property.assigned = true;
            if (buses == 1) {
                property.numChannels = channels;
                property.name = partition.GetName();
            } else {
                char name[300];
                // snprintf cuts a long partition name to fit the buffer, in which case the channel
                // number at the end can be lost.
                std::snprintf(name, sizeof name, "%s [%d]", partition.GetName().c_str(), bus - firstBus + 1);
                property.numChannels = 1;
                property.name = name;
            }
            return;
        }
        firstBus += buses;
    }
}
