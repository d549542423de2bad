/*
 * Drives one LADSPA plugin through its C descriptor, from loading the library to cleaning up. The
 * constructor finds and instantiates the plugin and stops at the first failure with the reason
 * kept, so a caller tests ok() before connecting or running. After that come the control values
 * and audio connections, then activate, then any number of runs. Control values live in the host
 * and the plugin reads them by pointer, while audio stays in the caller's buffers.
 */
#pragma once
// A small LADSPA host for side-by-side effect benchmarks: loads a plugin library from the system
// plugin folder, finds a label, instantiates it, connects audio ports to caller buffers and
// control ports to owned values, and runs blocks. A missing library, label or port leaves the
// host empty; `error()` says why so the benchmark can skip with a message.

#include <dlfcn.h>
#include <ladspa.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

class LadspaHost
{
public:
    LadspaHost(const char* library, const char* label, unsigned long rate = 44100)
    {
        std::string path = library;
        // A bare file name gets a folder in front: with LADSPA_PATH unset or empty, amp.so becomes
        // /usr/lib/ladspa/amp.so. A name with a slash is used as it is.
        if (path.find('/') == std::string::npos) {
            const char* env = std::getenv("LADSPA_PATH");
            path = std::string(env && *env ? env : "/usr/lib/ladspa") + "/" + library;
        }
        mLib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!mLib) {
            mError = "LADSPA library " + path + " not found (install its package)";
            return;
        }
        auto fn = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(mLib, "ladspa_descriptor"));
        if (!fn) {
            mError = path + " has no ladspa_descriptor";
            return;
        }
        // The library hands out its plugins by index and returns null past the last one, which
        // ends the search.
        for (unsigned long i = 0;; ++i) {
            const LADSPA_Descriptor* d = fn(i);
            if (!d)
                break;
            if (std::string(d->Label) == label) {
                mDesc = d;
                break;
            }
        }
        if (!mDesc) {
            mError = std::string("label ") + label + " not in " + path;
            return;
        }
        mHandle = mDesc->instantiate(mDesc, rate);
        if (!mHandle) {
            mError = std::string("could not instantiate ") + label;
            mDesc = nullptr;
            return;
        }
        // Sized once, before any port is connected: the plugin keeps the addresses of these
        // elements, so the vector must not grow later.
        mControls.assign(mDesc->PortCount, 0.0f);
        for (unsigned long p = 0; p < mDesc->PortCount; ++p) {
            const LADSPA_PortDescriptor pd = mDesc->PortDescriptors[p];
            if (LADSPA_IS_PORT_CONTROL(pd)) {
                mControls[p] = defaultValue(p, rate);
                mDesc->connect_port(mHandle, p, &mControls[p]);
            } else if (LADSPA_IS_PORT_INPUT(pd)) {
                // Audio ports are listed by port number: audio in, control, audio out give
                // mAudioIn {0} and mAudioOut {2}.
                mAudioIn.push_back(p);
            } else {
                mAudioOut.push_back(p);
            }
        }
    }

    ~LadspaHost()
    {
        // The order matters: deactivate and cleanup run code inside the library, which dlclose may
        // unmap. LADSPA lets a plugin leave deactivate null.
        if (mHandle) {
            if (mActive && mDesc->deactivate)
                mDesc->deactivate(mHandle);
            mDesc->cleanup(mHandle);
        }
        if (mLib)
            dlclose(mLib);
    }

    // A copy would clean up the same handle twice.
    LadspaHost(const LadspaHost&) = delete;
    LadspaHost& operator=(const LadspaHost&) = delete;

    bool ok() const { return mHandle != nullptr; }
    const std::string& error() const { return mError; }
    std::size_t numAudioInputs() const { return mAudioIn.size(); }
    std::size_t numAudioOutputs() const { return mAudioOut.size(); }

    // Sets a control port by its name (or by a leading part of it); false when no port matches.
    bool setControl(const char* name, float value)
    {
        if (!ok())
            return false;
        const std::string want = name;
        for (unsigned long p = 0; p < mDesc->PortCount; ++p) {
            // The first match in port order wins, so "Gain" sets Gain L if that port precedes Gain
            // R. The plugin sees the value at its next run.
            if (LADSPA_IS_PORT_CONTROL(mDesc->PortDescriptors[p])
                && std::string(mDesc->PortNames[p]).compare(0, want.size(), want) == 0) {
                mControls[p] = value;
                return true;
            }
        }
        return false;
    }

    // Connects the i-th audio input / output to a caller buffer of at least the block size.
    void connectInput(std::size_t i, float* buffer) { mDesc->connect_port(mHandle, mAudioIn[i], buffer); }
    void connectOutput(std::size_t i, float* buffer) { mDesc->connect_port(mHandle, mAudioOut[i], buffer); }

    void activate()
    {
        if (mDesc->activate)
            mDesc->activate(mHandle);
        mActive = true;
    }

    void run(unsigned long frames) { mDesc->run(mHandle, frames); }

private:
    float defaultValue(unsigned long p, unsigned long rate) const
    {
        const LADSPA_PortRangeHint& h = mDesc->PortRangeHints[p];
        const int hd = h.HintDescriptor;
        float lo = LADSPA_IS_HINT_BOUNDED_BELOW(hd) ? h.LowerBound : 0.0f;
        float hi = LADSPA_IS_HINT_BOUNDED_ABOVE(hd) ? h.UpperBound : 1.0f;
        // Such bounds are multiples of the rate, scaled before a default is chosen: an upper bound
        // of 0.5 at 48000 Hz gives a maximum default of 24000. The fixed defaults 0, 1, 100 and
        // 440 ignore the bounds.
        if (LADSPA_IS_HINT_SAMPLE_RATE(hd)) {
            lo *= static_cast<float>(rate);
            hi *= static_cast<float>(rate);
        }
        switch (hd & LADSPA_HINT_DEFAULT_MASK) {
        case LADSPA_HINT_DEFAULT_MINIMUM: return lo;
        case LADSPA_HINT_DEFAULT_MAXIMUM: return hi;
        case LADSPA_HINT_DEFAULT_LOW: return lo * 0.75f + hi * 0.25f;
        case LADSPA_HINT_DEFAULT_MIDDLE: return (lo + hi) * 0.5f;
        case LADSPA_HINT_DEFAULT_HIGH: return lo * 0.25f + hi * 0.75f;
        case LADSPA_HINT_DEFAULT_0: return 0.0f;
        case LADSPA_HINT_DEFAULT_1: return 1.0f;
        case LADSPA_HINT_DEFAULT_100: return 100.0f;
        case LADSPA_HINT_DEFAULT_440: return 440.0f;
        default: return lo;
        }
    }

    void* mLib = nullptr;
    const LADSPA_Descriptor* mDesc = nullptr;
    LADSPA_Handle mHandle = nullptr;
    bool mActive = false;
    std::string mError;
    std::vector<float> mControls;
    std::vector<unsigned long> mAudioIn;
    std::vector<unsigned long> mAudioOut;
};

} // namespace bench
