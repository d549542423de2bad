/*
 * Checks which hooks EffectBase calls, and in what order, through a subclass that writes a word to
 * a log for each hook. The table test brings a fresh object into a state, clears the log, runs the
 * steps under test and then compares the log, the init state and the run state. The other tests
 * cover the stored rate, period and aux setting, init's result, and the alignment of heap
 * instances.
 */
#include "dsp/EffectBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using OV::DSP::EffectBase;

// Records every hook with the state the base holds when it runs.
class Recorder : public EffectBase {
public:
    std::string log;
    bool initResult = true;

private:
    // The separator goes in only between entries, so a run without hooks leaves an empty string
    // and matches the rows that expect "".
    void note(const std::string& what) { log += (log.empty() ? "" : " ") + what; }
    bool onInit() override
    {
        note("init");
        return initResult;
    }
    void onDeInit() override { note("deinit"); }
    void onSetSampleRate() override
    {
        // Read back through the getters, so the log also proves that the base stores the new rate
        // and period before it calls this hook.
        const float rate = getSampleRate();
        // NaN is spelled out because converting it to int is undefined; 44100 with period 0 gives
        // "rate44100/0".
        note("rate" + (std::isnan(rate) ? std::string("NaN") : std::to_string(static_cast<int>(rate))) + "/" +
             std::to_string(getControlPeriod()));
    }
    void onReset() override { note("reset"); }
    void onResume(bool soft) override { note(soft ? "resume(soft)" : "resume"); }
    void onSuspend(bool soft) override { note(soft ? "suspend(soft)" : "suspend"); }
};

using Step = std::function<void(Recorder&)>;

TEST(EffectBase, HooksRunOnlyOnRealChanges)
{
    struct Row {
        const char* name;
        std::vector<Step> setup;
        std::vector<Step> steps;
        const char* hooks;
        // 0 after deInit, 1 after init, 2 once a rate is set, even without init.
        std::int32_t initState;
        // 0 suspended, 1 soft suspended, 2 running; soft then hard goes 2, 1, 0 and logs both
        // suspends.
        std::int32_t runState;
    };
    const Step init = [](Recorder& r) { r.init(); };
    const Step rate48 = [](Recorder& r) { r.setSampleRate(48000.0f, 32, 1); };
    const Step run = [](Recorder& r) { r.resume(false); };
    const Step soft = [](Recorder& r) { r.suspend(true); };
    const Step hard = [](Recorder& r) { r.suspend(false); };
    const Row rows[] = {
        {"init suspends after initialising", {}, {init}, "init suspend", 1, 0},
        {"second init calls nothing", {init}, {init}, "", 1, 0},
        {"same rate and period: only reset", {init, rate48}, {rate48}, "reset", 2, 0},
        {"new period", {init, rate48}, {[](Recorder& r) { r.setSampleRate(48000.0f, 64, 1); }}, "rate48000/64 reset", 2, 0},
        {"rate without init", {}, {rate48}, "rate48000/32 reset", 2, 0},
        {"the engine's start", {}, {init, [](Recorder& r) { r.setSampleRate(44100.0f, 0, 1); }, run},
         "init suspend rate44100/0 reset resume", 2, 2},
        {"resume twice", {init, run}, {run}, "", 1, 2},
        {"soft then soft", {init, run}, {soft, soft}, "suspend(soft)", 1, 1},
        {"soft then hard", {init, run}, {soft, hard}, "suspend(soft) suspend", 1, 0},
        {"soft then resume", {init, run}, {soft, [](Recorder& r) { r.resume(true); }}, "suspend(soft) resume(soft)", 1, 2},
        {"hard while suspended", {init}, {hard, soft}, "", 1, 0},
        {"the engine's reset", {init, rate48, run}, {hard, [](Recorder& r) { r.reset(); }, run}, "suspend reset resume", 2, 2},
        {"release", {init, rate48, run}, {hard, [](Recorder& r) { r.deInit(); }}, "suspend deinit", 0, 0},
        {"deinit twice", {init}, {[](Recorder& r) { r.deInit(); }, [](Recorder& r) { r.deInit(); }}, "deinit", 0, 0},
    };
    for (const Row& row : rows) {
        Recorder r;
        for (const Step& s : row.setup)
            s(r);
        // Drops the hooks that setup caused, leaving only those of the steps under test.
        r.log.clear();
        for (const Step& s : row.steps)
            s(r);
        EXPECT_EQ(r.log, row.hooks) << row.name;
        EXPECT_EQ(r.getInitState(), row.initState) << row.name;
        EXPECT_EQ(r.getRunState(), row.runState) << row.name;
    }
}

TEST(EffectBase, InitResetsTheStoredSetUpAndReturnsTheHooksResult)
{
    Recorder r;
    EXPECT_EQ(r.getSampleRate(), 1.0f);
    EXPECT_EQ(r.getControlPeriod(), 1);
    EXPECT_EQ(r.getAuxSetting(), 1);
    r.setSampleRate(96000.0f, 16, 7);
    EXPECT_EQ(r.getAuxSetting(), 7);
    // Takes the init state back to 0, so the next init is not a repeat that calls no hooks.
    r.deInit();
    r.initResult = false;
    EXPECT_FALSE(r.init());
    EXPECT_EQ(r.getSampleRate(), 1.0f);
    EXPECT_EQ(r.getControlPeriod(), 1);
    EXPECT_FALSE(r.init()) << "already initialised, even though onInit failed";
    r.log.clear();
    // A rate that is not a number is always a change.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    r.setSampleRate(nan, 16, 1);
    // NaN never equals itself, so this identical call logs the rate again, where a repeated 48000
    // logs only "reset".
    r.setSampleRate(nan, 16, 1);
    EXPECT_EQ(r.log, "rateNaN/16 reset rateNaN/16 reset");
}

TEST(EffectBase, HeapInstancesAre64ByteAligned)
{
    static_assert(alignof(Recorder) == 64);
    // Keeps all 16 objects alive so that each has its own address; a single one could be aligned
    // by chance.
    std::vector<std::unique_ptr<Recorder>> many;
    for (int i = 0; i < 16; ++i) {
        many.push_back(std::make_unique<Recorder>());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(many.back().get()) % 64, 0u);
    }
    EXPECT_EQ(many[0]->getTimeInfoAspects(), 0);
}

} // namespace
