// The per-tag cases of the parameter dispatchers. A case reads or writes the one field its tag
// names, on objects the frame has found and range-checked; a missing object gets conv.Missing()
// (reader) or no write. Tags without a case fall back to the frame's answer for tags without a
// case. Each parameter family lives in its own BEngineParameters<Family>.cpp and adds one row to
// the family table below.

#include "Parameters/BEngineParameters.h"

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace ep {

namespace {

using GetCase = bool (*)(const Objects&, const EP_ValueConverter&, BParVal&) noexcept;
using SetCase = void (*)(const Objects&, const WriteContext&, WriteResult&) noexcept;

// A family's cases at the two levels; null where the family has no case at that level.
struct Family {
    bool (*holds)(BParTag) noexcept;
    GetCase getGroup;
    SetCase setGroup;
    GetCase getInstrument;
    SetCase setInstrument;
};

// For the write cases that report nothing back to the frame.
template <void (*Case)(const Objects&, const WriteContext&) noexcept>
void withoutResult(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    Case(o, w);
}

// The families in the order in which they are asked at each level: the first that holds the tag
// and has a case at the level answers.
constexpr Family kFamilies[] = {
    {IsLevelTag, GetGroupLevelPar, withoutResult<SetGroupLevelPar>, GetInstrumentLevelPar,
     withoutResult<SetInstrumentLevelPar>},
    {IsRoutingTag, GetGroupRoutingPar, SetGroupRoutingPar, nullptr, nullptr},
    {IsStartCriteriaTag, GetGroupStartCriteriaPar, SetGroupStartCriteriaPar, nullptr, nullptr},
    {IsSurroundTag, GetSurroundPar, SetSurroundPar, GetSurroundPar, SetSurroundPar},
    {IsLimiterTag, nullptr, nullptr, GetLimiterPar, SetLimiterPar},
    {IsModulationFXTag, nullptr, nullptr, GetModulationFXPar, SetModulationFXPar},
    {IsSendTag, GetGroupSendPar, SetGroupSendPar, GetInstrumentSendPar, SetInstrumentSendPar},
    {IsChorusFXTag, nullptr, nullptr, GetChorusFXPar, SetChorusFXPar},
    {IsModulatorParTag, GetGroupModulatorPar, SetGroupModulatorPar, nullptr, nullptr},
    {IsDynamicsTag, GetDynamicsPar, SetDynamicsPar, GetDynamicsPar, SetDynamicsPar},
    {IsDistortionTag, GetDistortionPar, SetDistortionPar, GetDistortionPar, SetDistortionPar},
    {IsSourceTag, GetSourcePar, SetSourcePar, GetSourcePar, SetSourcePar},
    {IsAmpTag, GetAmpPar, SetAmpPar, GetAmpPar, SetAmpPar},
    {IsConvolutionTag, nullptr, nullptr, GetConvolutionPar, SetConvolutionPar},
    {IsReverbTag, nullptr, nullptr, GetReverbPar, SetReverbPar},
    {IsInstrumentSettingsTag, nullptr, nullptr, GetInstrumentSettingsPar, SetInstrumentSettingsPar},
    // The instrument level writes the soft value through the instrument settings above.
    {IsAutomationSoftValueTag, nullptr, withoutResult<SetGroupAutomationSoftValue>, nullptr, nullptr},
    {IsFilterTag, GetFilterPar, SetFilterPar, GetFilterPar, SetFilterPar},
    {IsSourceModeTag, GetSourceModePar, SetSourceModePar, nullptr, nullptr},
    {IsModRowTag, GetGroupModRowPar, SetGroupModRowPar, nullptr, nullptr},
    {IsSelectorTag, GetGroupSelectorPar, SetGroupSelectorPar, GetInstrumentSelectorPar, SetInstrumentSelectorPar},
};

// Runs one case; true when it answered (readers) or ran (writers).
template <class Case, class... Args>
bool runOne(Case theCase, Args&... args) noexcept {
    if constexpr (std::is_void_v<std::invoke_result_t<Case, Args&...>>) {
        theCase(args...);
        return true;
    } else {
        return theCase(args...);
    }
}

// Runs the case of the first family that holds the tag and has one in the column; true when a
// case ran and, for a reader, answered. The rows are visited by constant index, so the compiler
// drops the rows without a case and calls predicates and cases directly, as an if-chain would.
template <auto Column, std::size_t... Row, class... Args>
bool runCase(BParTag tag, std::index_sequence<Row...>, Args&... args) noexcept {
    bool answered = false;
    ((kFamilies[Row].*Column != nullptr && kFamilies[Row].holds(tag) &&
      (answered = runOne(kFamilies[Row].*Column, args...), true)) ||
     ...);
    return answered;
}

template <auto Column, class... Args>
bool runCase(BParTag tag, Args&... args) noexcept {
    return runCase<Column>(tag, std::make_index_sequence<std::size(kFamilies)>{}, args...);
}

} // namespace

bool GetGroupPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    return runCase<&Family::getGroup>(conv.Tag(), o, conv, out);
}

void SetGroupPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    runCase<&Family::setGroup>(w.conv.Tag(), o, w, result);
}

bool GetInstrumentPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    return runCase<&Family::getInstrument>(conv.Tag(), o, conv, out);
}

void SetInstrumentPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    runCase<&Family::setInstrument>(w.conv.Tag(), o, w, result);
}

} // namespace ep
