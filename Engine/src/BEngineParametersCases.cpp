// The per-tag cases of the parameter dispatchers, one switch per level. A case reads or writes
// the one field its tag names, on objects the frame has found and range-checked; a missing object
// gets conv.Missing() (reader) or no write. Tags without a case here fall back to the frame's
// answer for tags without a case, so each parameter group adds its tags to these switches. The
// level tags 411..428 live in BEngineParametersLevels.cpp, the group routing tags in
// BEngineParametersRouting.cpp, the start criteria in BEngineParametersStartCriteria.cpp, the
// surround panner's in BEngineParametersSurround.cpp and the filters' in
// BEngineParametersFilters.cpp.

#include "BEngineParameters.h"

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
    if (IsFilterTag(conv.Tag()))
        return GetFilterPar(o, conv, out);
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
    else if (IsFilterTag(w.conv.Tag()))
        SetFilterPar(o, w, result);
}

bool GetInstrumentPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (IsLevelTag(conv.Tag()))
        return GetInstrumentLevelPar(o, conv, out);
    if (IsSurroundTag(conv.Tag()))
        return GetSurroundPar(o, conv, out);
    if (IsFilterTag(conv.Tag()))
        return GetFilterPar(o, conv, out);
    return false;
}

void SetInstrumentPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    if (IsLevelTag(w.conv.Tag()))
        SetInstrumentLevelPar(o, w);
    else if (IsSurroundTag(w.conv.Tag()))
        SetSurroundPar(o, w, result);
    else if (IsFilterTag(w.conv.Tag()))
        SetFilterPar(o, w, result);
}

} // namespace ep
