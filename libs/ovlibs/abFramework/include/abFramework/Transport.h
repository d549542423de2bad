#pragma once
// OV::AB::Transport: the clock object a host installs in its interface; the instrument reads
// tempo and position from it. Shared between the host and the interface (shared_ptr).

namespace OV::AB {

class Transport {
public:
    virtual ~Transport() = default;
    // [stopped] The interface's rates changed.
    virtual void onSampleRateChanged() {}
};

} // namespace OV::AB
