// One device block through the stand-alone host interface: events posted for the block, masks,
// the instrument call, clipping and the copy to the device, at the device rate and converting
// (whole-number and generic ratios), for blocks of 16 to 4096 frames.

#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceQSA.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Writes a constant into every output channel and reads its block events.
class FlatInstrument : public OV::AB::IInstrument {
public:
    FlatInstrument(OV::AB::InterfaceBase* host, unsigned rate) : IInstrument(host, 512), m_rate(rate) {}
    void processAudio() override
    {
        OV::AB::AudioBlockArray& out = getOutputBlocks();
        for (std::size_t b = 0; b < out.size(); ++b)
            for (std::uint32_t c = 0; c < out[b]->getNumChannels(); ++c)
                if (float* s = out[b]->getChannel(c))
                    for (std::uint32_t i = 0; i < out.getFrames(); ++i)
                        s[i] = 0.25f;
        OV::AB::Event event;
        std::int32_t next = -1;
        std::int32_t frame = 0;
        for (;;) {
            while (getInterface()->getNextEvent(std::uint32_t(frame), event, next))
                benchmark::DoNotOptimize(event.word);
            if (next < 0)
                break;
            frame = next;
        }
    }
    void onIOConfigChanged() override {}
    void onIOStateChanged() override {}
    void onSampleRateChanged(unsigned) override {}
    void onAudioReset() override {}
    bool doesSupportSampleRate(unsigned rate) override { return m_rate == 0 || rate == m_rate; }

private:
    unsigned m_rate;
};

void deviceBlock(benchmark::State& state, unsigned deviceRate, unsigned instrumentRate)
{
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    OV::AB::InterfaceQSA host(0, 8);
    host.setInstrument(new FlatInstrument(&host, instrumentRate));
    host.init();
    host.enableClipping(true);
    host.changeSampleRate(deviceRate);
    host.prepareBlocks(4096);
    std::vector<std::vector<float>> out(8, std::vector<float>(frames));
    std::vector<float*> outPtr;
    for (auto& c : out)
        outPtr.push_back(c.data());
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < 8; ++i)
            host.addEvent(OV::AB::Event::midi((i * 37) % frames, 0x90, 60, 100));
        host.processDeviceBlock(nullptr, outPtr.data(), frames);
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    host.deInit();
}

void BM_DeviceRate(benchmark::State& state) { deviceBlock(state, 48000, 0); }
void BM_HalfRate(benchmark::State& state) { deviceBlock(state, 96000, 48000); }
void BM_GenericRatio(benchmark::State& state) { deviceBlock(state, 44100, 48000); }

BENCHMARK(BM_DeviceRate)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_HalfRate)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_GenericRatio)->RangeMultiplier(4)->Range(16, 4096);

} // namespace
