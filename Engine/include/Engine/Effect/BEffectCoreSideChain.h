#pragma once
// BEffectCoreSideChain<Plain, KeySwitch>: the insert-bus variant of a compressor on a DSP core
// (Plain, an OV::IDSPCoreWrapper effect) that can take an external key. Core parameter KeySwitch
// switches the key; while it is on and the input has fewer than 15 channels, the key's two
// channels (from the effect's first auxiliary buffer) reach the core after the audio inputs (a
// mono input twice), so the core's input count is max(4, inputs + 2). Each block runs through
// the wrapper's side-chain frame, which adds no dry signal and consumes the key.
// Pool-allocated, owned by an insert bus; threads as IDSPCoreWrapper (setters and channel counts
// between blocks, Process on the bus's render thread); nothing here locks or allocates.

#include "Engine/Effect/BEffectBase.h"

#include <algorithm>

template <class Plain, unsigned KeySwitch>
class BEffectCoreSideChain : public Plain {
public:
    static_assert(KeySwitch < Plain::kNumParameters);
    static constexpr unsigned kKeySwitch = KeySwitch;
    static constexpr int kKeyChannels = 2;
    // From this input count on the key would pass the 16 core inputs: none is connected.
    static constexpr int kMaxKeyedInputs = 15;

    bool CanHaveExternalKey() const override { return true; }
    bool HasExternalKey() const override { return this->m_paramValues[KeySwitch] > 0.5f; }

    // [control] As the plain class; switching the key re-sizes the core's inputs at once.
    void setParameter(unsigned index, float value) override
    {
        const bool keyed = HasExternalKey();
        Plain::setParameter(index, value);
        if (HasExternalKey() != keyed)
            rekey();
    }
    // [audio] As the plain class (the template's stored values include the key switch).
    void CopyCoefficients(BSoundObj* from) override
    {
        const bool keyed = HasExternalKey();
        Plain::CopyCoefficients(from);
        if (HasExternalKey() != keyed)
            rekey();
    }
    void SetNumChannels(int channels) override
    {
        this->SetNumChannelsIn(channels);
        this->SetNumChannelsOut(channels);
    }
    // The core also counts the key channels while one is connected.
    void SetNumChannelsIn(int channels) override
    {
        BEffectBase::SetNumChannelsIn(channels);
        const int n = std::clamp(static_cast<int>(this->numChannelsIn), 0, Plain::kMaxCoreChannels);
        const int core = m_keyChannels > 0 ? std::max(4, n + m_keyChannels) : n;
        this->m_core.setNumInputChannels(static_cast<unsigned>(std::min(core, Plain::kMaxCoreChannels)));
    }
    // [audio]
    void Process(BProcessData& data, bool write) override { this->ProcessSideChain(data, write, m_keyChannels); }

    // 2 while a key is connected, else 0.
    int GetKeyChannels() const noexcept { return m_keyChannels; }

private:
    // The key count follows the switch and the input count at the moment the switch changes.
    void rekey() noexcept
    {
        m_keyChannels = HasExternalKey() && this->numChannelsIn < kMaxKeyedInputs ? kKeyChannels : 0;
        this->SetNumChannelsIn(this->numChannelsIn);
    }

    int m_keyChannels = 0;
};
