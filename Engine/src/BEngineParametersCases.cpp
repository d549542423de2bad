// The per-tag cases of the parameter dispatchers, one switch per level. A case reads or writes
// the one field its tag names, on objects the frame has found and range-checked; a missing object
// gets conv.Missing() (reader) or no write. Tags without a case here fall back to the frame's
// answer for tags without a case, so each parameter group adds its tags to these switches.

#include "BEngineParameters.h"

#include "Engine/BGroup.h"
#include "Engine/BInsertBus.h"

namespace ep {

bool GetGroupPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    switch (conv.Tag()) {
    case parVolume:
        out = conv.Answer(o.group->volume);
        return true;
    case parPan:
        out = conv.Answer(o.group->pan);
        return true;
    default:
        return false;
    }
}

void SetGroupPar(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    switch (w.conv.Tag()) {
    case parVolume:
        o.group->volume = w.conv.SetUni(w.value, nullptr);
        break;
    case parPan:
        o.group->pan = w.conv.SetUni(w.value, nullptr);
        break;
    default:
        break;
    }
}

bool GetInstrumentPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    switch (conv.Tag()) {
    case parBusVolume:
        out = o.bus != nullptr ? conv.Answer(o.bus->volume) : conv.Missing();
        return true;
    case parBusPan:
        out = o.bus != nullptr ? conv.Answer(o.bus->pan) : conv.Missing();
        return true;
    default:
        return false;
    }
}

void SetInstrumentPar(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    switch (w.conv.Tag()) {
    case parBusVolume:
        if (o.bus != nullptr)
            o.bus->volume = w.conv.SetUni(w.value, nullptr);
        break;
    case parBusPan:
        if (o.bus != nullptr)
            o.bus->pan = w.conv.SetUni(w.value, nullptr);
        break;
    default:
        break;
    }
}

} // namespace ep
