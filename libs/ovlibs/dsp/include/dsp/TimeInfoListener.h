#pragma once
// OV::DSP::TimeInfoListener: how a DSP object hears of the host's tempo and song position. The
// owning core forwards its own notifications, on the thread that runs it; the defaults ignore
// everything.

namespace OV::AB {
struct TimeInfo;
}

namespace OV::DSP {

class TimeInfoListener {
public:
    virtual ~TimeInfoListener() = default;

    // Which notifications the listener cares for (bit set; nobody dispatches on it yet).
    virtual int getTimeInfoAspects() const { return 0; }
    // [audio] Tempo in beats per minute.
    virtual void onBPMChanged(double /*bpm*/) {}
    // [audio] Song position in beats and whether the host plays.
    virtual void onPositionChanged(double /*position*/, bool /*playing*/) {}
    // [audio] The host's whole time record; no listener reads it.
    virtual void onTimeInfoChanged(const OV::AB::TimeInfo* /*info*/) {}
};

} // namespace OV::DSP
