/*
 * Runs a voice's effect chain and its fade on a real engine and checks what comes out. The
 * VoiceEfxTest fixture puts effects into the voice's slots, fill() writes recognisable samples
 * into the first voice's buffers, and run() sends them through HandleVoiceEfx, which works on
 * those buffers in place. ScaleEffect and MeterProbe record what the chain passes to them, so the
 * tests can check order, channel counts, signal flags and metering. Modulation entries are tied to
 * stamp.renderSerial: a test raises the serial first, then calls modulate(), then run(). The fade
 * tests need only the voice and a local gain buffer handed to FadeVoice.
 */
#include "Engine/Voice/BDsp.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Effect/BFXDataCollector.h"
#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilter4Pole.h"
#include "Engine/Filter/BFilterFormant.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/Filter/BFilterVersatile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "../AudioSide.h"
#include "../DspRenderTest.h"

namespace {

// Block length that run() uses by default. The collector test passes 40 instead, so that a frame
// count handed on correctly can be told from the full block.
constexpr int kFrames = 64;

// The order in which effects processed, shared by the effects of one test (no allocation on the
// audio side).
struct RunLog {
    // Holds the ids of the effects in the order they ran. ScaleEffect stops writing at 32 entries,
    // so count never passes the end of the array.
    int slots[32] = {};
    int count = 0;
};

// A small real effect: scales its channels in place, reports the signal flag it was given (or
// none, when told to go quiet) and counts what the chain did to it.
class ScaleEffect : public BEffectBase {
public:
    ScaleEffect(int type, int id, RunLog* log = nullptr, float gain = 1.0f) : m_id(id), m_log(log), m_gain(gain)
    {
        classId = MakeClassId(type, 0);
    }
    void SetHasSignal(bool signal) override
    {
        // Only the first four flags are kept, but the count goes on, so a test can still tell that
        // an effect was told more often than expected.
        if (numSignalsIn < 4)
            signalsIn[numSignalsIn] = signal;
        ++numSignalsIn;
        // The base class has to store the flag as well, because GetHasSignal() below answers from
        // it unless goesQuiet is set.
        BEffectBase::SetHasSignal(signal);
    }
    // With goesQuiet set the effect reports silence whatever it was told, as an effect does whose
    // tail has died away. The chain then has to suspend it and pass the silence on.
    bool GetHasSignal() const override { return !goesQuiet && BEffectBase::GetHasSignal(); }
    void onSuspend() override { ++suspends; }
    void Process(BProcessData&, bool replace) override
    {
        ++processed;
        // Channel and frame counts are copied at the time of the call, so later changes to the
        // effect, such as the next run, do not blur what this one saw.
        seenIn = numChannelsIn;
        seenOut = numChannelsOut;
        seenFrames = blockSize;
        replaced = replace;
        // Reads source channel c for each output channel c, so it needs at least as many inputs as
        // outputs. Each sample depends on its own position only, which keeps the result right when
        // source and destination are the same buffer.
        for (int c = 0; c < numChannelsOut; ++c)
            for (int f = 0; f < blockSize; ++f)
                dstBuf[c][f] = srcBuf[c][f] * m_gain;
        if (m_log != nullptr && m_log->count < 32)
            m_log->slots[m_log->count++] = m_id;
    }

    bool signalsIn[4] = {};
    int numSignalsIn = 0;
    bool goesQuiet = false;
    int suspends = 0;
    int processed = 0;
    int seenIn = -1, seenOut = -1, seenFrames = -1;
    bool replaced = false;

private:
    int m_id;
    RunLog* m_log;
    float m_gain;
};

// Records the read-outs it is given.
class MeterProbe : public BFXDataCollector {
public:
    MeterProbe(int type, int program, int group, int slot, int effectType, int uses = 1) : m_type(type)
    {
        // These fields are the address a collector listens on: program, group, slot and effect
        // type. The collector test changes them one at a time to show that each has to match. A
        // use count of 0 stands for a collector nobody is reading.
        programIdx = program;
        this->group = group;
        bus = -1;
        this->slot = slot;
        this->effectType = effectType;
        useCount = uses;
    }
    int GetType() const override { return m_type; }
    void DoCollect(BEffectBase* effect) override
    {
        // Object calls and audio calls are counted apart, because a collector must be served in
        // the one way its type asks for and not in the other.
        ++objectCalls;
        lastEffect = effect;
    }
    void DoCollect(int index, int numChannels, int numFrames, float gain, float* const* channels) override
    {
        ++audioCalls;
        lastIndex = index;
        lastChannels = numChannels;
        lastFrames = numFrames;
        lastGain = gain;
        // Keeps the first sample of the first channel, which shows whether the collector was fed
        // before or after the effect changed the signal. Needs at least one channel and one frame.
        firstSample = channels[0][0];
    }

    int objectCalls = 0, audioCalls = 0;
    BEffectBase* lastEffect = nullptr;
    int lastIndex = -1, lastChannels = -1, lastFrames = -1;
    float lastGain = 0.0f, firstSample = 0.0f;

private:
    int m_type;
};

// Engine with CPU profiling switched on whatever the argument, so the load measurement runs
// without any outside setting.
class ProfilingDsp : public BDsp {
public:
    bool CPUProfilingEnabled(bool) override { return true; }
};

class VoiceEfxTest : public tessora::test::DspRenderTest {
protected:
    // Program and group differ from each other and from 0, so a mix-up of the two indices or a
    // field left at zero does not match a collector by chance.
    static constexpr int kProgram = 2;
    static constexpr int kGroup = 5;

    void SetUp() override
    {
        // The base fixture goes first: dsp, data and audioSide, which the helpers below use, come
        // from it.
        DspRenderTest::SetUp();
        voice.Reset();
        voice.group = &group;
        voice.programIdx = kProgram;
        voice.groupIdx = kGroup;
        // Puts the amplifier behind the last slot, so run(true, ...) covers the whole chain unless
        // a test moves the split point.
        group.fxSplitPoint = BGroup::kNumFX;
    }
    void TearDown() override { collectors.clear(); }

    // The voice gets a plain pointer and the test keeps the effect, so the effect has to live
    // until the last run that can reach its slot.
    void put(int slot, BEffectBase* effect) { voice.objects[BVoice::kFirstFXSlot + slot] = effect; }
    float* channel(int c) const { return dsp->voiceBuffers[0][c]; }
    // Channel c holds (c + 1) x 100 + frame, so every sample names its channel and frame.
    void fill(int channels)
    {
        // All voice buffers are written, not just the voice's own channels. The -1 in the rest
        // shows up if the chain reads or widens into a channel without filling it first. Channel
        // 1, frame 7 holds 207.
        for (int c = 0; c < BDsp::kNumVoiceBuffers; ++c)
            for (int f = 0; f < kFrames; ++f)
                channel(c)[f] = c < channels ? static_cast<float>((c + 1) * 100 + f) : -1.0f;
    }
    int run(bool beforeAmp, int channels, int frames = kFrames)
    {
        // Returns the channel count the chain ends with, which can be higher than the count passed
        // in when an effect widens the voice.
        return audioSide([&] { return dsp->HandleVoiceEfx(*data, stamp, voice, frames, channels, beforeAmp, &collectors); });
    }
    float* modulate(int target, int slot, float value, bool constant = false)
    {
        // The entry is found by target and slot and is marked with the current render serial.
        // Raising stamp.renderSerial afterwards makes it out of date without removing it.
        BModBufferManager::Entry* e = dsp->ModBufferManager(0)->Acquire(BModBufferManager::Key(target, slot),
                                                                        static_cast<std::int32_t>(stamp.renderSerial));
        // The whole buffer is filled even for a constant entry, so the flag alone makes the
        // difference between constant and varying.
        std::fill_n(e->buffer, BModBufferManager::kValuesPerBuffer, value);
        e->constant = constant ? 1 : 0;
        // Handing back the buffer lets a test compare addresses: the effect must hold this very
        // buffer.
        return e->buffer;
    }

    BGroup group;
    BVoice voice;
    BDSPTimeStamp stamp;
    BFXDataCollectorSList collectors;
};

// ---- range -------------------------------------------------------------------------------------

TEST_F(VoiceEfxTest, AmplifierPositionSplitsTheChain)
{
    struct Row {
        const char* name;
        int split; // -1: voice without a group
        bool beforeAmp;
        std::vector<int> expected;
    };
    const Row rows[] = {
        {"position 0, before", 0, true, {}},
        {"position 0, after", 0, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"position 8, before", 8, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"position 8, after", 8, false, {}},
        {"position 3, before", 3, true, {0, 1, 2}},
        {"position 3, after", 3, false, {3, 4, 5, 6, 7}},
        {"no group, before", -1, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"no group, after", -1, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunLog log;
        // The effects are held by pointer, so they stay where they are when the vector grows and
        // the addresses already put into the slots remain valid.
        std::vector<std::unique_ptr<ScaleEffect>> effects;
        for (int s = 0; s < BGroup::kNumFX; ++s) {
            effects.push_back(std::make_unique<ScaleEffect>(BParFX::typeLimiter, s, &log, 2.0f));
            put(s, effects.back().get());
        }
        voice.group = row.split < 0 ? nullptr : &group;
        // The row without a group has -1 as its split, which is raised to 0 here. The value does
        // not matter there, since the voice has no group to read it from.
        group.fxSplitPoint = std::max(row.split, 0);
        fill(2);
        // A Stereo Modeller would widen; an untouched range returns the entry count as given.
        EXPECT_EQ(run(row.beforeAmp, 2), 2);
        ASSERT_EQ(log.count, static_cast<int>(row.expected.size()));
        EXPECT_TRUE(std::equal(row.expected.begin(), row.expected.end(), log.slots));
        // Each effect that runs doubles the signal, so the gain is 2 to the power of the number
        // expected. With three effects it is 8, and channel 1, frame 7 goes from 207 to 1656; an
        // effect that ran twice or not at all would give another value.
        const float gain = static_cast<float>(1 << row.expected.size());
        EXPECT_FLOAT_EQ(channel(1)[7], 207.0f * gain);
        for (const auto& e : effects) {
            if (e->processed == 0)
                EXPECT_EQ(e->numSignalsIn, 0);
            else {
                EXPECT_TRUE(e->replaced);
                EXPECT_EQ(e->seenFrames, kFrames);
            }
        }
    }
}

TEST_F(VoiceEfxTest, EmptyAndBypassGovernedSlotsAreSkipped)
{
    RunLog log;
    // The ids in the log follow the order of declaration and not the slots: plain sits in slot 5
    // but logs id 4. Slots 0, 4, 6 and 7 stay empty.
    ScaleEffect own(BParFX::typeLimiter, 1, &log), governed(BParFX::typeLimiter, 2, &log),
        freed(BParFX::typeLimiter, 3, &log), plain(BParFX::typeLimiter, 4, &log);
    ScaleEffect bypassedTemplate(BParFX::typeLimiter, 90), activeTemplate(BParFX::typeLimiter, 91);
    bypassedTemplate.bypass = true;
    own.bypass = true;
    governed.bypassGovernor = &bypassedTemplate; // its own flag is clear, the template's is set
    freed.bypass = true;
    freed.bypassGovernor = &activeTemplate; // its own flag is set, the template's is clear
    put(1, &own);
    put(2, &governed);
    put(3, &freed);
    put(5, &plain);
    voice.envelopeEnded = true;
    voice.signalBeforeAmp = true;
    fill(1);
    EXPECT_EQ(run(true, 1), 1);
    // Only freed and plain run. When an effect has a governor, the governor's bypass flag decides
    // and its own is ignored, in both directions.
    ASSERT_EQ(log.count, 2);
    EXPECT_EQ(log.slots[0], 3);
    EXPECT_EQ(log.slots[1], 4);
    EXPECT_EQ(own.numSignalsIn + governed.numSignalsIn, 0);
    // The first slot that runs is the first of the call: it hears of the ended envelope.
    ASSERT_EQ(freed.numSignalsIn, 2);
    EXPECT_FALSE(freed.signalsIn[1]);
    // One flag only, since the ended envelope has already been reported to freed in slot 3.
    // Skipped slots must not use up that report.
    EXPECT_EQ(plain.numSignalsIn, 1);
}

// ---- channels ----------------------------------------------------------------------------------

TEST_F(VoiceEfxTest, StereoModellerWidensAMonoVoiceWithACopy)
{
    struct Row {
        const char* name;
        int entry;
        int expected;
    };
    for (const Row& row : {Row{"mono", 1, 2}, Row{"stereo", 2, 2}, Row{"quad", 4, 4}}) {
        SCOPED_TRACE(row.name);
        ScaleEffect filter(BParFX::typeFilter, 0), modeller(BParFX::typeStereoModeller, 1);
        put(0, &filter);
        // Slot 1 is left empty, so the modeller also has to widen when it does not directly follow
        // another effect.
        put(2, &modeller);
        fill(row.entry);
        // Only the mono voice grows, from 1 channel to 2. Stereo and quad already have the width
        // and keep their count.
        EXPECT_EQ(run(true, row.entry), row.expected);
        // Effects in front of the modeller still see the voice's own width.
        EXPECT_EQ(filter.seenIn, row.entry);
        EXPECT_EQ(filter.seenOut, row.entry);
        EXPECT_EQ(modeller.seenIn, row.expected);
        EXPECT_EQ(modeller.seenOut, row.expected);
        for (int f = 0; f < kFrames; ++f)
            ASSERT_EQ(channel(1)[f], row.entry == 1 ? channel(0)[f] : 200.0f + f) << f;
    }
}

TEST_F(VoiceEfxTest, SurroundPannerSetsTheCountForTheWholeChain)
{
    BEffectSurroundPanner panner;
    panner.classId = BEffectBase::MakeClassId(BParFX::typeSurroundPanner, 0);
    // Every path at gain 1, no air filter: each speaker carries the voice's one channel.
    panner.SetSurroundPanner(BSurroundField{}, BSurroundField{}, 1.0f, 0.75f, 250.0f, 0.0f, false, false, false, 0.5f,
                             0.5f, 0.5f, static_cast<BEffectSurroundPanner::eVolumeAlgorithm>(3),
                             BEffectSurroundPanner::kMouseModeDefault, 0.0f, 0.0f, 0.0f, 0.0f, false);
    panner.SetNumChannelsOut(6);
    ScaleEffect before(BParFX::typeFilter, 0), modeller(BParFX::typeStereoModeller, 2);
    // The effect in front of the panner has to stay at the voice's single channel, while the
    // modeller behind it has to take over the panner's six.
    put(0, &before);
    put(1, &panner);
    put(2, &modeller);
    fill(1);
    EXPECT_EQ(run(true, 1), 6);
    EXPECT_EQ(before.seenOut, 1);
    EXPECT_EQ(panner.GetNumChannelsIn(), 1);
    EXPECT_EQ(panner.GetNumChannelsOut(), 6);
    EXPECT_EQ(modeller.seenIn, 6);
    EXPECT_EQ(modeller.seenOut, 6);
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ(channel(c)[9], 109.0f) << c;

    // A panner wider than the voice buffers is held at their count.
    panner.SetNumChannelsOut(BSoundObj::kMaxChannels);
    // The buffers are changed in place, so they are filled again before the second run.
    fill(1);
    EXPECT_EQ(run(true, 1), BDsp::kNumVoiceBuffers);
}

// ---- send levels -------------------------------------------------------------------------------

TEST_F(VoiceEfxTest, SendLevelsSlotLeavesTheSignalAndMetersOnlyAsItself)
{
    BEffectSends sends;
    sends.classId = BEffectBase::MakeClassId(BParFX::typeSendLevels, 0);
    ScaleEffect after(BParFX::typeLimiter, 4);
    put(3, &sends);
    put(4, &after);
    // Both probes listen on the send slot and differ only in effect type. The one with the
    // matching type stays unfed here as well, because this voice has no instrument.
    MeterProbe asSends(BFXDataCollector::kCollectsAudio, kProgram, kGroup, 3, BParFX::typeSendLevels);
    MeterProbe asOther(BFXDataCollector::kCollectsAudio, kProgram, kGroup, 3, BParFX::typeLimiter);
    collectors.push_front(asSends);
    collectors.push_front(asOther);
    voice.signalBeforeAmp = true;
    fill(2);
    EXPECT_EQ(run(true, 2), 2);
    for (int f = 0; f < kFrames; ++f)
        ASSERT_EQ(channel(0)[f], 100.0f + f);
    // The voice's own meter step does not run for the slot; only the send feed (which needs an
    // instrument) may feed its collector.
    EXPECT_EQ(asOther.audioCalls + asOther.objectCalls, 0);
    EXPECT_EQ(asSends.audioCalls + asSends.objectCalls, 0);
    // The signal flag passes the slot on to the next effect.
    EXPECT_TRUE(voice.signalBeforeAmp);
    ASSERT_EQ(after.numSignalsIn, 1);
    EXPECT_TRUE(after.signalsIn[0]);
    EXPECT_EQ(after.processed, 1);
}

// ---- signal flags ------------------------------------------------------------------------------

TEST_F(VoiceEfxTest, SignalFlagsCarryAlongTheChainAndSuspendTheQuiet)
{
    // Splits the chain after the second slot: a and b run before the amplifier, c, d and e after
    // it.
    group.fxSplitPoint = 2;
    ScaleEffect a(BParFX::typeLimiter, 0), b(BParFX::typeLimiter, 1), c(BParFX::typeLimiter, 2),
        d(BParFX::typeLimiter, 3), e(BParFX::typeLimiter, 4);
    put(0, &a);
    put(1, &b);
    put(2, &c);
    put(3, &d);
    put(4, &e);
    fill(2);

    // Before the amplifier: a goes quiet, so b hears no signal and the voice has none left.
    a.goesQuiet = true;
    voice.signalBeforeAmp = true;
    run(true, 2);
    EXPECT_TRUE(a.signalsIn[0]);
    EXPECT_FALSE(b.signalsIn[0]);
    // Both are suspended, though for different reasons: a was given a signal but reports none,
    // while b was given none to begin with.
    EXPECT_EQ(a.suspends, 1);
    EXPECT_EQ(b.suspends, 1);
    EXPECT_FALSE(voice.signalBeforeAmp);

    // After it: the first slot takes the before flag, the later ones the after flag.
    voice.signalBeforeAmp = true;
    // Starts clear, yet d hears a signal, because the flag is taken afresh from c once c has run.
    // The silence of d clears it again, so e hears nothing and the flag ends clear.
    voice.effectsStillSound = false;
    d.goesQuiet = true;
    run(false, 2);
    EXPECT_TRUE(c.signalsIn[0]);
    EXPECT_TRUE(d.signalsIn[0]);
    EXPECT_FALSE(e.signalsIn[0]);
    EXPECT_EQ(c.suspends, 0);
    EXPECT_EQ(e.suspends, 1);
    EXPECT_FALSE(voice.effectsStillSound);
    // The part behind the amplifier reads this flag for its first slot but must not write it; it
    // belongs to the part in front.
    EXPECT_TRUE(voice.signalBeforeAmp);

    // An ended volume envelope silences the first slot of each call only.
    voice.envelopeEnded = true;
    voice.signalBeforeAmp = true;
    a.goesQuiet = d.goesQuiet = false;
    // Rewinds the records so that index 0 is again the first flag of the next call. The record of
    // e is not looked at from here on.
    a.numSignalsIn = b.numSignalsIn = c.numSignalsIn = d.numSignalsIn = 0;
    run(true, 2);
    // Slot a first gets the voice's flag, then a second call with false for the ended envelope.
    // Having no signal left, it passes false to b, which is told just once.
    ASSERT_EQ(a.numSignalsIn, 2);
    EXPECT_TRUE(a.signalsIn[0]);
    EXPECT_FALSE(a.signalsIn[1]);
    EXPECT_EQ(b.numSignalsIn, 1);
    EXPECT_FALSE(b.signalsIn[0]);
    // Raised again, because the run before the amplifier has just ended without a signal and left
    // the flag clear.
    voice.signalBeforeAmp = true;
    run(false, 2);
    ASSERT_EQ(c.numSignalsIn, 2);
    EXPECT_FALSE(c.signalsIn[1]);
    EXPECT_EQ(d.numSignalsIn, 1);
}

// ---- modulation hand-over ----------------------------------------------------------------------

template <class F>
struct CoreProbe : F {
    // Being derived from the filter, the probe can read members that are not open to outside
    // callers, while the object in the slot still is a real filter. The members depend on F, so
    // they have to be named through this->.
    const float* mod(unsigned i) const { return this->m_modData[i]; }
    bool constant(unsigned i) const { return this->m_modConstant[i]; }
};
// The same idea for filters that keep one buffer and one flag each for cutoff and Q instead of an
// indexed array.
template <class F>
struct GenericProbe : F {
    const float* cutoff() const { return this->modDataCutoff; }
    const float* q() const { return this->modDataQ; }
    bool cutoffConstant() const { return this->modDataConstCutoff; }
    bool qConstant() const { return this->modDataConstQ; }
};

using Attached = std::vector<std::pair<const float*, bool>>;

// One effect and the modulation targets it should receive. The order of targets matters: read has
// to return its entries in the same order, because both lists are compared element by element.
struct ModRow {
    const char* name;
    int type;
    // Second half of the class id. It tells the filters apart and is 0 in the rows for other
    // effect types.
    unsigned filterType;
    std::vector<int> targets;
    // Tells whether the effect also keeps a constant flag for each buffer. Where it does not, read
    // reports false and the expected flag is forced to false too.
    bool handsConstant;
    std::function<std::unique_ptr<BEffectBase>()> make;
    // What the effect holds, one entry per target in the row's order.
    std::function<Attached(BEffectBase&)> read;
};

template <class P>
Attached genericRead(BEffectBase& e)
{
    // The cast is unchecked, so a row must build its effect with maker for the same probe type P
    // that its reader uses.
    auto& f = static_cast<P&>(e);
    return {{f.cutoff(), f.cutoffConstant()}, {f.q(), f.qConstant()}};
}
template <class P>
std::function<Attached(BEffectBase&)> coreRead(std::vector<unsigned> indices)
{
    // The indices are captured by value, because the returned function outlives the argument of
    // coreRead.
    return [indices](BEffectBase& e) {
        auto& f = static_cast<P&>(e);
        Attached out;
        for (unsigned i : indices)
            out.emplace_back(f.mod(i), f.constant(i));
        return out;
    };
}
template <class P>
std::function<std::unique_ptr<BEffectBase>()> maker()
{
    return [] { return std::make_unique<P>(); };
}

TEST_F(VoiceEfxTest, ModulationReachesEachEffectByTypeFromCurrentEntriesOnly)
{
    using Formant = CoreProbe<BFilterFormant>;
    using MultiSV = CoreProbe<BFilterMultiSV>;
    using Ladder = CoreProbe<BFilterLadder>;
    using Pole = GenericProbe<BFilter4PoleLP>;
    using Versatile = GenericProbe<BFilterVersatile>;
    using FF = OV::TESSORAFX::FilterFormant;
    using Tape = CoreProbe<BEffectTape>;
    using TapeCore = OV::TESSORAFX::Tape;
    // Targets need not be in numeric order. The formant row lists 30, 32, 31 because its reader
    // asks for talk, sharpness and size in that order.
    const ModRow rows[] = {
        {"tape gain, warmth, roll-off", 24, 0, {81, 82, 83}, true, maker<Tape>(),
         coreRead<Tape>({TapeCore::kGain, TapeCore::kWarmth, TapeCore::kHFRolloff})},
        {"versatile cutoff and Q", 8, 19, {27, 28}, true, maker<Versatile>(), genericRead<Versatile>},
        {"legacy pole filter", 8, 2, {27, 28}, true, maker<Pole>(), genericRead<Pole>},
        {"ladder core", 8, 22, {27, 28}, true, maker<Ladder>(),
         coreRead<Ladder>({Ladder::kCutoffIndex, Ladder::kResonanceIndex})},
        {"formant talk, sharpness, size", 8, 66, {30, 32, 31}, true, maker<Formant>(),
         coreRead<Formant>({FF::kTalk, FF::kSharpness, FF::kSize})},
        {"parallel SV with bandwidth", 8, 58, {27, 28, 29}, true, maker<MultiSV>(),
         coreRead<MultiSV>({MultiSV::kCutoffIndex, MultiSV::kResonanceIndex, MultiSV::kBandwidthIndex})},
        {"2-band EQ", 8, 87, {34, 35, 36, 37, 38, 39}, true, maker<BEQ2Band>(),
         [](BEffectBase& e) {
             auto& eq = static_cast<BEQ2Band&>(e);
             Attached out;
             // Walks band by band and slot by slot, so the six targets 34 to 39 fall three to a
             // band: 34 to 36 on the first, 37 to 39 on the second.
             for (int b = 0; b < 2; ++b)
                 for (int s = 0; s < BEQBand::kNumModSlots; ++s)
                     out.emplace_back(eq.GetBand(b).modData[s], eq.GetBand(b).modConst[s]);
             return out;
         }},
        {"console EQ bands, LF gain first", 27, 0, {69, 70, 71, 72, 73, 74, 75, 76, 77, 78}, true,
         maker<BEffectTRVGEQ>(),
         [](BEffectBase& e) {
             auto& eq = static_cast<BEffectTRVGEQ&>(e);
             Attached out;
             for (int t = 0; t < BEffectTRVGEQ::kNumModulationTargets; ++t)
                 out.emplace_back(eq.GetModulationBuffer(t), eq.IsModulationConstant(t));
             return out;
         }},
        {"surround panner offsets", 6, 0, {99, 100, 97, 98}, false, maker<BEffectSurroundPanner>(),
         [](BEffectBase& e) {
             auto& p = static_cast<BEffectSurroundPanner&>(e);
             // The effect offers buffers only, so false fills the place of the flag. The X and Y
             // offsets belong to targets 99 and 100, distance and azimuth to 97 and 98.
             return Attached{{p.ModDataOffsetX(), false},
                             {p.ModDataOffsetY(), false},
                             {p.ModDataOffsetDistance(), false},
                             {p.ModDataOffsetAzimuth(), false}};
         }},
        {"Yowlet pedal", 22, 0, {55}, false, maker<BEffectYowlet>(),
         [](BEffectBase& e) { return Attached{{static_cast<BEffectYowlet&>(e).modPedal, false}}; }},
        {"Shrevik tone and drive", 13, 0, {65, 66}, false, maker<BEffectShrevik>(),
         [](BEffectBase& e) {
             auto& p = static_cast<BEffectShrevik&>(e);
             return Attached{{p.modTone, false}, {p.modDrive, false}};
         }},
        {"distortion drive", 11, 0, {58}, false, maker<BEffectDist>(),
         [](BEffectBase& e) { return Attached{{static_cast<BEffectDist&>(e).modDrive, false}}; }},
        {"saturation drive", 7, 0, {89}, false, maker<BEffectShaper>(),
         [](BEffectBase& e) { return Attached{{static_cast<BEffectShaper&>(e).modDrive, false}}; }},
        {"stereo spread", 10, 0, {86}, false, maker<BEffectStereo>(),
         [](BEffectBase& e) { return Attached{{static_cast<BEffectStereo&>(e).modSpread, false}}; }},
        {"lo-fi bits, rate, noise", 9, 0, {92, 93, 94}, false, maker<BEffectLoFi>(),
         [](BEffectBase& e) {
             auto& l = static_cast<BEffectLoFi&>(e);
             return Attached{{l.modBits, false}, {l.modRate, false}, {l.modNoise, false}};
         }},
    };
    constexpr int kSlot = 3;
    for (const ModRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<BEffectBase> effect = row.make();
        effect->classId = BEffectBase::MakeClassId(row.type, static_cast<int>(row.filterType));
        effect->Initialize(44100.0f);
        effect->PrepareChannels(2, nullptr);
        put(kSlot, effect.get());

        // A new serial for each row puts the entries of the row before out of date. Setting
        // numUsed to 0 then lets the manager hand out its buffers from the start, so the rows do
        // not use them up between them.
        ++stamp.renderSerial;
        dsp->ModBufferManager(0)->numUsed = 0;
        Attached expected;
        for (std::size_t i = 0; i < row.targets.size(); ++i) {
            // Every second target is constant: three targets become varying, constant, varying. An
            // effect that mixed up its flags or applied one flag to all would be caught.
            const bool constant = i % 2 == 1;
            expected.emplace_back(modulate(row.targets[i], kSlot, 0.5f, constant), row.handsConstant && constant);
            // The same target of a neighbouring slot must not leak in.
            modulate(row.targets[i], kSlot + 1, 0.25f);
        }
        fill(2);
        run(true, 2);
        // Compares buffer addresses and flags together, so a buffer attached to the wrong
        // parameter fails even though all buffers of the slot hold the same 0.5.
        EXPECT_EQ(row.read(*effect), expected);

        // The entries now belong to an earlier voice: nothing is modulated, and constant.
        ++stamp.renderSerial;
        fill(2);
        run(true, 2);
        // An effect must not keep last time's buffers: each one has to be set back to null.
        // Effects with flags must report constant then, since a missing buffer cannot vary.
        for (const auto& [buffer, constant] : row.read(*effect)) {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(constant, row.handsConstant);
        }
        // The effect is destroyed at the end of this round, so its slot is emptied first.
        put(kSlot, nullptr);
    }
}

TEST_F(VoiceEfxTest, VersatileAndSimpleLPHPTakeTheirOwnTargets)
{
    BFilterVersatile versatile;
    versatile.classId = BEffectBase::MakeClassId(BParFX::typeFilter, 19);
    versatile.Initialize(44100.0f);
    BFilterSimpleLPHP lphp;
    lphp.classId = BEffectBase::MakeClassId(BParFX::typeFilter, 82);
    lphp.Initialize(44100.0f);
    put(0, &versatile);
    put(1, &lphp);
    // These ask the filters anew at every call, so they can be used after each of the three runs.
    const auto lpModulated = [&] { return lphp.GetLowPass().IsParameterModulated(BFilterSimpleLP::kCutoffIndex); };
    const auto hpModulated = [&] { return lphp.GetHighPass().IsParameterModulated(BFilterSimpleHP::kCutoffIndex); };

    // Shift alone (constant), low-pass cutoff alone.
    modulate(45, 0, 0.2f, true);
    modulate(50, 1, 0.7f);
    fill(2);
    run(true, 2);
    EXPECT_TRUE(versatile.IsModulated());
    // The shift is the only input attached and it is constant, so the filter as a whole counts as
    // constant.
    EXPECT_TRUE(versatile.ModDataConstant());
    EXPECT_TRUE(lpModulated());
    EXPECT_FALSE(hpModulated());

    // Bypass varying, high-pass cutoff alone.
    ++stamp.renderSerial;
    // The shift and low-pass entries of the first run still carry the old serial and drop out by
    // themselves. Only the two acquired here count.
    modulate(47, 0, 0.3f, false);
    modulate(51, 1, 0.1f, true);
    fill(2);
    run(true, 2);
    EXPECT_TRUE(versatile.IsModulated());
    EXPECT_FALSE(versatile.ModDataConstant());
    EXPECT_FALSE(lpModulated());
    EXPECT_TRUE(hpModulated());

    // Nothing is acquired for this serial, so both filters have to let go of what the second run
    // attached.
    ++stamp.renderSerial;
    fill(2);
    run(true, 2);
    EXPECT_FALSE(versatile.IsModulated());
    EXPECT_FALSE(lpModulated() || hpModulated());
}

TEST_F(VoiceEfxTest, MismatchedTypeWordHandsNothingOver)
{
    // A slot whose type word names a formant filter while it holds an equaliser.
    BEQ1Band eq;
    eq.classId = BEffectBase::MakeClassId(BParFX::typeFilter, 66);
    eq.Initialize(44100.0f);
    put(0, &eq);
    // Both candidates are offered: target 30 belongs to the formant filter named by the type word,
    // target 34 to the equaliser really in the slot. The equaliser must stay unattached even for
    // its own target.
    modulate(30, 0, 0.5f);
    modulate(34, 0, 0.5f);
    fill(2);
    run(true, 2);
    EXPECT_EQ(eq.GetBand(0).modData[BEQBand::kModFreq], nullptr);
}

// ---- collectors --------------------------------------------------------------------------------

TEST_F(VoiceEfxTest, CollectorsAreFedByTheirKind)
{
    ScaleEffect limiter(BParFX::typeLimiter, 2, nullptr, 0.5f);
    put(2, &limiter);
    MeterProbe audio(BFXDataCollector::kCollectsAudio, kProgram, kGroup, 2, BParFX::typeLimiter);
    MeterProbe object(BFXDataCollector::kCollectsFromEffect, kProgram, kGroup, 2, BParFX::typeLimiter);
    // These four each differ from the audio probe in one point only: no users, another slot,
    // another effect type, another group. Being passed over therefore shows that this one point is
    // checked.
    MeterProbe idle(BFXDataCollector::kCollectsAudio, kProgram, kGroup, 2, BParFX::typeLimiter, 0);
    MeterProbe otherSlot(BFXDataCollector::kCollectsAudio, kProgram, kGroup, 1, BParFX::typeLimiter);
    MeterProbe otherType(BFXDataCollector::kCollectsAudio, kProgram, kGroup, 2, BParFX::typeFilter);
    MeterProbe otherGroup(BFXDataCollector::kCollectsAudio, kProgram, kGroup + 1, 2, BParFX::typeLimiter);
    for (MeterProbe* p : {&audio, &object, &idle, &otherSlot, &otherType, &otherGroup})
        collectors.push_front(*p);
    fill(2);
    run(true, 2, 40);
    EXPECT_EQ(audio.audioCalls, 1);
    EXPECT_EQ(audio.lastIndex, 0);
    EXPECT_EQ(audio.lastChannels, 2);
    EXPECT_EQ(audio.lastFrames, 40);
    EXPECT_EQ(audio.lastGain, 1.0f);
    // Frame 0 of channel 0 starts at 100 and the limiter's gain is 0.5, so 50 means the collector
    // was fed the processed signal.
    EXPECT_EQ(audio.firstSample, 50.0f); // after the effect
    EXPECT_EQ(audio.objectCalls, 0);
    EXPECT_EQ(object.objectCalls, 1);
    EXPECT_EQ(object.lastEffect, &limiter);
    EXPECT_EQ(object.audioCalls, 0);
    for (MeterProbe* p : {&idle, &otherSlot, &otherType, &otherGroup})
        EXPECT_EQ(p->audioCalls + p->objectCalls, 0);
}

// ---- CPU profiling -----------------------------------------------------------------------------

TEST_F(VoiceEfxTest, ProfilingAddsSlotLoadAndRemindsTheGroupOnce)
{
    dsp.reset();
    // The fixture's engine is replaced, so its voice count has to be set again here. The helpers
    // go through dsp and reach the new engine's buffers without further change.
    dsp = std::make_unique<ProfilingDsp>();
    dsp->maxNumVoices = 8;
    dsp->MaxNumVoicesChanged();
    // The measured time is divided by this budget to give the load, so it has to be above 0 for a
    // reading.
    dsp->renderBudgetMs = 1.0;
    ScaleEffect measured(BParFX::typeLimiter, 0), unset(BParFX::typeLimiter, 1), noRecord(BParFX::typeLimiter, 2);
    put(0, &measured);
    put(1, &unset);
    put(2, &noRecord);
    // The three slots cover three cases: slot 0 has a record of the matching type, slot 1 a record
    // without a type set, and slot 2 no record at all.
    BParFX* record = group.effects.Create(0);
    ASSERT_NE(record, nullptr);
    record->effectType = BParFX::typeLimiter;
    BParFX* empty = group.effects.Create(1);
    ASSERT_NE(empty, nullptr);

    fill(2);
    run(true, 2);
    const float first = record->currentLoad;
    EXPECT_GE(first, 0.0f);
    // The value -1 means that no reading was taken. It stays, because the record's type does not
    // match the effect running in that slot.
    EXPECT_EQ(empty->currentLoad, -1.0f);
    run(true, 2);
    // The second run adds to the load instead of replacing it, so the value can only stay or grow.
    EXPECT_GE(record->currentLoad, first);

    BDsp::ReminderList* list = dsp->GroupReminders(BDsp::kReminderCPU, 0);
    // Two runs have reported the same group by now, but it may stand in the list only once: the
    // first entry is this group and nothing follows it.
    ASSERT_NE(list->First(), nullptr);
    EXPECT_EQ(list->First()->group, &group);
    EXPECT_EQ(BDsp::ReminderList::Next(list->First()), nullptr);

    // Without a budget there is nothing to divide by: no reading.
    record->currentLoad = -1.0f;
    dsp->renderBudgetMs = 0.0;
    run(true, 2);
    EXPECT_EQ(record->currentLoad, -1.0f);
    // The entries point at the fixture's group, so they are dropped while it still exists.
    dsp->ClearGroupReminders();
}

// ---- fades -------------------------------------------------------------------------------------

TEST_F(VoiceEfxTest, FadeVoiceRampsAfterItsDelay)
{
    struct Row {
        const char* name;
        int state;
        int delay;
        int fadeFrames; // what the fade time gives at 44100 Hz
        float gain;
        bool endAfterFade;
        bool written;
        int stateAfter;
        int delayAfter;
    };
    // The delay is measured against one block of 64 frames. At 64 it is used up but nothing is
    // written yet; at 100 the remaining 36 carry over to the next block. From the first frame
    // inside the block on, the buffer is written and the fade begins.
    const Row rows[] = {
        {"not fading", BVoice::kPlaying, 0, 20, 1.0f, true, false, BVoice::kPlaying, 0},
        {"ended", BVoice::kEnding, 0, 20, 1.0f, true, false, BVoice::kEnding, 0},
        {"whole block in the delay", BVoice::kFadingOut, kFrames, 20, 1.0f, true, false, BVoice::kFadingOut, 0},
        {"delay beyond the block", BVoice::kFadingOut, 100, 20, 1.0f, true, false, BVoice::kFadingOut, 100 - kFrames},
        {"delay inside the block", BVoice::kFadingOut, 10, 20, 0.8f, true, true, BVoice::kEnding, 0},
        {"too short a fade takes 2 frames", BVoice::kFadingOut, 0, 0, 1.0f, true, true, BVoice::kEnding, 0},
        {"fade-out without end", BVoice::kFadingOut, 3, 30, 1.0f, false, true, BVoice::kPlaying, 0},
        {"fade-in", BVoice::kFadingIn, 5, 40, 0.0f, false, true, BVoice::kPlaying, 0},
        {"fade longer than the block", BVoice::kFadingIn, 0, 100, 0.25f, false, true, BVoice::kFadingIn, 0},
        {"negative delay counts from the block start", BVoice::kFadingOut, -7, 16, 1.0f, true, true,
         BVoice::kEnding, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        voice.Reset();
        voice.state = row.state;
        voice.fadeStartOffset = row.delay;
        // Turns frames into the milliseconds FadeVoice expects: at 44100 Hz, 44.1 frames last one
        // millisecond.
        voice.fadeMs = static_cast<float>(row.fadeFrames) / 44.1f;
        voice.fadeGain = row.gain;
        voice.endAfterFade = row.endAfterFade;
        // One frame longer than the block. The last value must still be -5 afterwards, which shows
        // that nothing is written past the end.
        float buffer[kFrames + 1];
        std::fill(std::begin(buffer), std::end(buffer), -5.0f);
        const bool written = audioSide([&] { return dsp->FadeVoice(voice, kFrames, buffer); });
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(voice.state, row.stateAfter);
        EXPECT_EQ(buffer[kFrames], -5.0f);
        if (!row.written) {
            // When FadeVoice returns false the buffer is left as it was, so a caller must not
            // apply its contents as a gain.
            EXPECT_EQ(buffer[0], -5.0f);
            EXPECT_EQ(voice.fadeStartOffset, row.delayAfter);
            continue;
        }
        EXPECT_EQ(voice.fadeStartOffset, 0);
        const int delay = std::max(row.delay, 0);
        // A ramp needs a first and a last frame, so two is the least. It also keeps the division
        // by n - 1 below from dividing by zero.
        const int n = std::max(row.fadeFrames, 2);
        const float target = row.state == BVoice::kFadingOut ? 0.0f : 1.0f;
        const float step = (target - row.gain) / static_cast<float>(n - 1);
        for (int f = 0; f < kFrames; ++f) {
            // With a delay of 10, 20 fade frames and a gain of 0.8, frames 0 to 9 stay at 0.8. The
            // ramp then falls by 0.8 / 19 per frame, reaches 0 at frame 29, and everything after
            // that is 0.
            float want = f < delay ? row.gain : (f - delay < n ? row.gain + step * (f - delay) : target);
            ASSERT_NEAR(buffer[f], want, 1e-5f) << f;
        }
        if (delay + n <= kFrames) {
            EXPECT_EQ(voice.fadeGain, target); // settles exactly, so a finished fade-out is silent
            EXPECT_EQ(buffer[kFrames - 1], target);
        } else {
            // The fade goes on in the next block with what is left: 100 frames minus the 64 done
            // leaves 36.
            EXPECT_EQ(voice.fadeFramesLeft, delay + n - kFrames);
        }
    }
}

TEST_F(VoiceEfxTest, FadeRunsAcrossBlocksAndRestartsOnANewStop)
{
    voice.state = BVoice::kFadingOut;
    voice.fadeMs = 100.0f / 44.1f;
    voice.fadeGain = 1.0f;
    voice.endAfterFade = true;
    float buffer[kFrames];
    ASSERT_TRUE(dsp->FadeVoice(voice, kFrames, buffer));
    EXPECT_EQ(voice.fadeFramesLeft, 100 - kFrames);
    const float reached = voice.fadeGain;
    // The gain kept in the voice is the one for the next frame. The ramp takes 99 steps from 1 to
    // 0, so after 64 frames it is 1 - 64/99, about 0.354.
    EXPECT_NEAR(reached, 1.0f - 64.0f / 99.0f, 1e-5f);

    // A faded stop of the engine sets the fade up again from the gain reached.
    voice.fadeStopRequested = true;
    // The new fade of 10 frames replaces the 36 still open. It has to start at the gain reached,
    // since a jump back to 1 would be heard as a click.
    voice.fadeMs = 10.0f / 44.1f;
    ASSERT_TRUE(dsp->FadeVoice(voice, kFrames, buffer));
    EXPECT_FALSE(voice.fadeStopRequested);
    EXPECT_EQ(buffer[0], reached);
    // Frame 9 ends the ramp and may be off by rounding; from frame 10 on the gain is set to
    // exactly 0.
    EXPECT_NEAR(buffer[9], 0.0f, 1e-6f);
    EXPECT_EQ(buffer[10], 0.0f);
    EXPECT_EQ(voice.state, BVoice::kEnding);

    // The same fade continued instead would have ended one block later.
    voice.Reset();
    // The start gain is not set here, so this part relies on what Reset() leaves in the voice.
    voice.state = BVoice::kFadingOut;
    voice.fadeMs = 100.0f / 44.1f;
    voice.endAfterFade = true;
    ASSERT_TRUE(dsp->FadeVoice(voice, kFrames, buffer));
    ASSERT_TRUE(dsp->FadeVoice(voice, kFrames, buffer));
    // In the second block, index 34 is frame 98 of the fade, the last one above zero. Index 35 is
    // frame 99, where the ramp arrives, and index 36 is the first frame behind the fade, exactly
    // 0.
    EXPECT_GT(buffer[34], 0.0f);
    EXPECT_NEAR(buffer[35], 0.0f, 1e-6f);
    EXPECT_EQ(buffer[36], 0.0f);
    EXPECT_EQ(voice.state, BVoice::kEnding);
}

} // namespace
