// The per-tag cases of the parameter dispatchers, one switch per level. A case reads or writes
// the one field its tag names, on objects the frame has found and range-checked; a missing object
// gets conv.Missing() (reader) or no write. Tags without a case here fall back to the frame's
// answer for tags without a case, so each parameter family adds its tags to these switches; the
// cases of a family live in its own BEngineParameters<Family>.cpp.

#include "Parameters/BEngineParameters.h"

namespace ep {

bool GetGroupPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (IsLevelTag(conv.Tag()))
        return GetGroupLevelPar(o, conv, out);
    if (IsRoutingTag(conv.Tag()))
        return GetGroupRoutingPar(o, conv, out);
    if (IsStartCriteriaTag(conv.Tag()))
        return GetGroupStartCriteriaPar(o, conv, out);
    if (IsSurroundTag(conv.Tag()))
        return GetSurroundPar(o, conv, out);
    if (IsSendTag(conv.Tag()))
        return GetGroupSendPar(o, conv, out);
    if (IsModulatorParTag(conv.Tag()))
        return GetGroupModulatorPar(o, conv, out);
    if (IsDynamicsTag(conv.Tag()))
        return GetDynamicsPar(o, conv, out);
    if (IsDistortionTag(conv.Tag()))
        return GetDistortionPar(o, conv, out);
    if (IsSourceTag(conv.Tag()))
        return GetSourcePar(o, conv, out);
    if (IsAmpTag(conv.Tag()))
        return GetAmpPar(o, conv, out);
    if (IsFilterTag(conv.Tag()))
        return GetFilterPar(o, conv, out);
    if (IsSourceModeTag(conv.Tag()))
        return GetSourceModePar(o, conv, out);
    if (IsModRowTag(conv.Tag()))
        return GetGroupModRowPar(o, conv, out);
    if (IsSelectorTag(conv.Tag()))
        return GetGroupSelectorPar(o, conv, out);
    return false;
}

void SetGroupPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    if (IsLevelTag(w.conv.Tag()))
        SetGroupLevelPar(o, w);
    else if (IsRoutingTag(w.conv.Tag()))
        SetGroupRoutingPar(o, w, result);
    else if (IsStartCriteriaTag(w.conv.Tag()))
        SetGroupStartCriteriaPar(o, w, result);
    else if (IsSurroundTag(w.conv.Tag()))
        SetSurroundPar(o, w, result);
    else if (IsSendTag(w.conv.Tag()))
        SetGroupSendPar(o, w, result);
    else if (IsModulatorParTag(w.conv.Tag()))
        SetGroupModulatorPar(o, w, result);
    else if (IsDynamicsTag(w.conv.Tag()))
        SetDynamicsPar(o, w, result);
    else if (IsDistortionTag(w.conv.Tag()))
        SetDistortionPar(o, w, result);
    else if (IsSourceTag(w.conv.Tag()))
        SetSourcePar(o, w, result);
    else if (IsAmpTag(w.conv.Tag()))
        SetAmpPar(o, w, result);
    else if (IsAutomationSoftValueTag(w.conv.Tag()))
        SetGroupAutomationSoftValue(o, w);
    else if (IsFilterTag(w.conv.Tag()))
        SetFilterPar(o, w, result);
    else if (IsSourceModeTag(w.conv.Tag()))
        SetSourceModePar(o, w, result);
    else if (IsModRowTag(w.conv.Tag()))
        SetGroupModRowPar(o, w, result);
    else if (IsSelectorTag(w.conv.Tag()))
        SetGroupSelectorPar(o, w, result);
}

bool GetInstrumentPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (IsLevelTag(conv.Tag()))
        return GetInstrumentLevelPar(o, conv, out);
    if (IsSurroundTag(conv.Tag()))
        return GetSurroundPar(o, conv, out);
    if (IsLimiterTag(conv.Tag()))
        return GetLimiterPar(o, conv, out);
    if (IsModulationFXTag(conv.Tag()))
        return GetModulationFXPar(o, conv, out);
    if (IsSendTag(conv.Tag()))
        return GetInstrumentSendPar(o, conv, out);
    if (IsChorusFXTag(conv.Tag()))
        return GetChorusFXPar(o, conv, out);
    if (IsDynamicsTag(conv.Tag()))
        return GetDynamicsPar(o, conv, out);
    if (IsDistortionTag(conv.Tag()))
        return GetDistortionPar(o, conv, out);
    if (IsSourceTag(conv.Tag()))
        return GetSourcePar(o, conv, out);
    if (IsAmpTag(conv.Tag()))
        return GetAmpPar(o, conv, out);
    if (IsConvolutionTag(conv.Tag()))
        return GetConvolutionPar(o, conv, out);
    if (IsReverbTag(conv.Tag()))
        return GetReverbPar(o, conv, out);
    if (IsInstrumentSettingsTag(conv.Tag()))
        return GetInstrumentSettingsPar(o, conv, out);
    if (IsFilterTag(conv.Tag()))
        return GetFilterPar(o, conv, out);
    if (IsSelectorTag(conv.Tag()))
        return GetInstrumentSelectorPar(o, conv, out);
    return false;
}

void SetInstrumentPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    if (IsLevelTag(w.conv.Tag()))
        SetInstrumentLevelPar(o, w);
    else if (IsSurroundTag(w.conv.Tag()))
        SetSurroundPar(o, w, result);
    else if (IsLimiterTag(w.conv.Tag()))
        SetLimiterPar(o, w, result);
    else if (IsModulationFXTag(w.conv.Tag()))
        SetModulationFXPar(o, w, result);
    else if (IsSendTag(w.conv.Tag()))
        SetInstrumentSendPar(o, w, result);
    else if (IsChorusFXTag(w.conv.Tag()))
        SetChorusFXPar(o, w, result);
    else if (IsDynamicsTag(w.conv.Tag()))
        SetDynamicsPar(o, w, result);
    else if (IsDistortionTag(w.conv.Tag()))
        SetDistortionPar(o, w, result);
    else if (IsSourceTag(w.conv.Tag()))
        SetSourcePar(o, w, result);
    else if (IsAmpTag(w.conv.Tag()))
        SetAmpPar(o, w, result);
    else if (IsConvolutionTag(w.conv.Tag()))
        SetConvolutionPar(o, w, result);
    else if (IsReverbTag(w.conv.Tag()))
        SetReverbPar(o, w, result);
    else if (IsInstrumentSettingsTag(w.conv.Tag()))
        SetInstrumentSettingsPar(o, w, result);
    else if (IsFilterTag(w.conv.Tag()))
        SetFilterPar(o, w, result);
    else if (IsSelectorTag(w.conv.Tag()))
        SetInstrumentSelectorPar(o, w, result);
}

} // namespace ep
