// Loading status and memory use of an instrument's samples, impulse-response files of
// convolution effects, the end-of-loading usage report and pitch-mark variants of a sample.

#include "Core/BLibrary.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"
#include "tallo/SessionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../InsertBusTestSupport.h"
#include "../MultiTestPool.h"

namespace {

// An instrument whose zones refer to samples the test owns.
class LoadingInstrument {
public:
    LoadingInstrument()
    {
        // The global pool is ensured first, so it is in place before the program is created.
        tessora::test::EnsureGlobalPool();
        program = BProgram::Create(nullptr, nullptr, 0);
    }
    ~LoadingInstrument()
    {
        // The samples belong to the test, so every zone lets go of its sample first and Destroy
        // runs with no zone pointing at one.
        for (BZone* z : program->zones)
            z->SetSampleRef(nullptr);
        BProgram::Destroy(program);
    }
    // A copy would hold the same program pointer, and both destructors would destroy it.
    LoadingInstrument(const LoadingInstrument&) = delete;
    LoadingInstrument& operator=(const LoadingInstrument&) = delete;

    // Returns the zone itself so that a test can set flags on it, such as purged. Group 0 is there
    // from creation; a higher index needs an AddGroup call first. A null sample gives a zone
    // without one.
    BZone& addZone(BSample* sample, int groupIdx = 0)
    {
        const int idx = program->AddZone(groupIdx, nullptr);
        EXPECT_GE(idx, 0);
        BZone& z = *program->zones[static_cast<std::size_t>(idx)];
        z.SetSampleRef(sample);
        return z;
    }

    BProgram* program = nullptr;
};

// Sets the loaded mark and the two sizes independently and reads no audio, so a sample can report
// bytes while counting as not loaded. All samples share one file name; tests tell them apart by
// object.
std::unique_ptr<BSample> makeSample(bool loaded, int loadedSize, std::int64_t fullSize = 0)
{
    auto s = std::make_unique<BSample>(BFileName("sample.wav"));
    if (loaded)
        s->MarkAudioLoaded(true);
    s->loadedSize = loadedSize;
    s->fullSize = fullSize;
    return s;
}

TEST(ProgramLoadingStatus, StateAndProgressFollowTheCountedZones)
{
    struct Case {
        const char* name;
        // Must be as long as purged, because the loop below uses one index for both.
        std::vector<bool> loaded;  // one zone (and sample) each
        std::vector<bool> purged;  // zone purged flag
        bool groupPurged;
        std::int32_t state;
        // Loaded zones divided by counted zones. A purged zone stays in the divisor but not in the
        // loaded count, so two loaded zones with one purged give 1/2. A purged group takes its
        // zones out of the count altogether, and with nothing left to count the result is 1.0, as
        // for an instrument without zones.
        float progress;
    };
    const Case cases[] = {
        {"no zones", {}, {}, false, BProgram::kLoadingAll, 1.0f},
        {"one of three loaded", {true, false, false}, {false, false, false}, false, BProgram::kLoadingSome, 1.0f / 3},
        {"all loaded", {true, true}, {false, false}, false, BProgram::kLoadingAll, 1.0f},
        {"none loaded", {false, false}, {false, false}, false, BProgram::kLoadingNone, 0.0f},
        {"purged zone counts as not loaded", {true, true}, {false, true}, false, BProgram::kLoadingSome, 0.5f},
        {"all groups purged", {false, false}, {false, false}, true, BProgram::kLoadingAll, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingInstrument inst;
        std::vector<std::unique_ptr<BSample>> samples;
        for (std::size_t i = 0; i < c.loaded.size(); ++i) {
            samples.push_back(makeSample(c.loaded[i], 100));
            inst.addZone(samples.back().get()).purged = c.purged[i];
        }
        inst.program->GetGroup(0)->setGroupPurged(c.groupPurged);
        inst.program->loadingState = 0;
        // Not a possible progress value, so a call that leaves the field untouched fails the
        // check.
        inst.program->loadingProgress = -1.0f;
        inst.program->ComputeCurrentLoadingStatus();
        EXPECT_EQ(inst.program->loadingState, c.state);
        EXPECT_FLOAT_EQ(inst.program->loadingProgress, c.progress);
    }
}

// Two figures with different scopes: loadedSampleBytes counts a sample once per instrument,
// memoryUsageBytes once per pass across all instruments. The second depends on the pass bit in the
// sample's flags, so the order of the calls matters.
TEST(ProgramLoadingStatus, SharedSamplesCountOncePerInstrumentAndOncePerPass)
{
    auto shared = makeSample(true, 1000);
    auto own = makeSample(true, 300);
    auto notLoaded = makeSample(false, 5000);
    LoadingInstrument a;
    a.addZone(shared.get());
    a.addZone(shared.get());
    a.addZone(notLoaded.get());
    LoadingInstrument b;
    b.addZone(shared.get());
    b.addZone(own.get());

    // One memory pass: the engine clears the pass bit of all samples, then asks each instrument.
    for (BSample* s : {shared.get(), own.get(), notLoaded.get()})
        s->flags &= ~BSample::kFlagCountedInPass;
    // Instrument a goes first and claims the shared 1000 bytes despite its two zones on that
    // sample. For b, 1000 + 300 are loaded, but only its own 300 are new to the pass. The 5000
    // bytes of the sample that is not loaded appear nowhere.
    a.program->ComputeCurrentLoadingStatus();
    b.program->ComputeCurrentLoadingStatus();
    EXPECT_EQ(a.program->loadedSampleBytes, 1000.0);
    EXPECT_EQ(a.program->memoryUsageBytes, 1000.0);
    EXPECT_EQ(b.program->loadedSampleBytes, 1300.0);
    EXPECT_EQ(b.program->memoryUsageBytes, 300.0);

    // Asking again within the same pass still gives each instrument its own loaded bytes.
    a.program->ComputeCurrentLoadingStatus();
    EXPECT_EQ(a.program->loadedSampleBytes, 1000.0);
    // The pass bit of the shared sample is still set, so nothing new is found, and the field is
    // overwritten with 0 rather than added to.
    EXPECT_EQ(a.program->memoryUsageBytes, 0.0);
}

TEST(ProgramBytesUsed, EachSampleCountsOnce)
{
    auto shared = makeSample(true, 1000, 4000);
    auto notLoaded = makeSample(false, 0, 9000);
    auto other = makeSample(true, 10, 20);
    LoadingInstrument inst;
    // The second group has to exist before a zone is added to it below.
    ASSERT_EQ(inst.program->AddGroup(-1, nullptr, false), 1);
    inst.addZone(shared.get());
    inst.addZone(shared.get());
    inst.addZone(notLoaded.get());
    inst.addZone(other.get(), 1);
    // A zone without a sample must be tolerated and adds no bytes.
    inst.addZone(nullptr);

    struct Case {
        const char* name;
        // loadedOnly chooses which samples count, loadedSize which of their two sizes is summed.
        bool loadedOnly, loadedSize;
        // -1 means all groups.
        int group;
        double expected;
    };
    const Case cases[] = {
        {"full sizes", false, false, -1, 4000 + 9000 + 20},
        {"loaded sizes", false, true, -1, 1000 + 0 + 10},
        {"loaded samples only", true, false, -1, 4000 + 20},
        {"one group", false, false, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is false, so each case starts a fresh count and does not depend on
        // the one before.
        EXPECT_EQ(inst.program->GetNumBytesUsed(c.loadedOnly, c.loadedSize, false, c.group), c.expected);
    }
    // Keeping the marks of a pass skips what the pass already counted.
    EXPECT_EQ(inst.program->GetNumBytesUsed(false, false, false, 0), 4000 + 9000);
    // The call on group 0 marked two samples, leaving only the 20 bytes of the one in group 1.
    // This call marks that one too, so the next finds nothing.
    EXPECT_EQ(inst.program->GetNumBytesUsed(false, false, true, -1), 20);
    EXPECT_EQ(inst.program->GetNumBytesUsed(false, false, true, -1), 0);

    LoadingInstrument empty;
    EXPECT_EQ(empty.program->GetNumBytesUsed(false, false, true, -1), 0.0);
}

TEST(ProgramIRSamples, ConvolutionBlocksThatNameAFileInSlotOrder)
{
    tessora::test::BusInstrument inst;
    ASSERT_NE(inst.program, nullptr);
    // Returns the address of the block inside the effect, since the test compares the collected
    // pointers, not file names.
    auto convolution = [](BInsertBus& bus, int slot, const char* file) {
        BParFX* fx = bus.fxParams.Create(slot);
        fx->effectType = BParFX::typeConvolution;
        if (file != nullptr)
            fx->irc.irFile = BFileName(file);
        return &fx->irc;
    };
    BParFXIRC* send = nullptr;
    {
        BParFX* fx = inst.program->sendFXPars.Create(2);
        ASSERT_NE(fx, nullptr);
        fx->effectType = BParFX::typeConvolution;
        fx->irc.irFile = BFileName("send.wav");
        send = &fx->irc;
    }
    // Blocks are created in a different order from the expected one, so the result must follow the
    // buses: 3, 15, main, then the send effects.
    BParFXIRC* mainIR = convolution(inst.main(), 0, "main.wav");
    BParFXIRC* bus15 = convolution(inst.bus(15), 7, "bus15.wav");
    BParFXIRC* bus3 = convolution(inst.bus(3), 1, "bus3.wav");
    convolution(inst.bus(4), 0, nullptr); // no file: not listed
    // Has a file but the wrong effect type, so it must be left out.
    BParFX* reverb = inst.bus(5).fxParams.Create(0);
    reverb->effectType = BParFX::typeReverb;
    reverb->irc.irFile = BFileName("not-a-convolution.wav");
    convolution(inst.master(), 0, "master.wav"); // bus 20 is not visited

    // An entry already in the list must survive at the front: GetIRSamples appends and does not
    // clear.
    BParFXIRC placeholder;
    std::vector<BParFXIRC*> list{&placeholder};
    inst.program->GetIRSamples(list);
    const std::vector<BParFXIRC*> expected{&placeholder, bus3, bus15, mainIR, send};
    EXPECT_EQ(list, expected);
}

class FakeLibrary : public BLibrary {
public:
    std::string getName() const override { return "Fake"; }
    BFileName getBasePath() const override { return BFileName(); }
    std::uint32_t getProductID() const override { return productId; }
    std::uint32_t productId = 0;
};

TEST(ProgramLoadingReport, StartsTheUsageClockOfTheLibrarysProduct)
{
    // Static because the lookup hook takes a plain function pointer, so the lambda cannot capture
    // locals.
    static FakeLibrary library;
    static std::uint32_t askedId = 0, askedKey = 0;
    const auto savedLookup = BLibrary::s_pLookupExact;
    BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t key) -> BLibrary* {
        askedId = id;
        askedKey = key;
        return &library;
    };
    library.productId = 777001;
    auto& session = BusinessAnalytics::SessionInfo::instance();

    {
        LoadingInstrument inst;
        inst.program->libraryID = 42;
        // With this ID set, the lookup uses kNewLibraryNumbering in place of libraryID, and the
        // key is the upper 16 bits: 0x00050000 >> 16 = 5. The second block leaves it unset, so 42
        // is asked for with key 0.
        inst.program->secondLibraryID = 0x00050000;
        EXPECT_FALSE(inst.program->loadingInfoDone);
        inst.program->doneLoadingProgramInfo();
        EXPECT_TRUE(inst.program->loadingInfoDone);
        EXPECT_EQ(askedId, BProgram::kNewLibraryNumbering);
        EXPECT_EQ(askedKey, 5u);
        EXPECT_TRUE(session.libraryClockRunning(777001));
    }
    {
        // A library without a known product runs the clock of product 0.
        library.productId = 0;
        LoadingInstrument inst;
        inst.program->libraryID = 42;
        inst.program->doneLoadingProgramInfo();
        EXPECT_EQ(askedId, 42u);
        EXPECT_EQ(askedKey, 0u);
        EXPECT_TRUE(inst.program->loadingInfoDone);
        EXPECT_TRUE(session.libraryClockRunning(0));
    }
    // The session is shared by the whole process, so both clocks are stopped and the lookup hook
    // is restored for later tests.
    session.trackLibraryUsageTime(777001, BusinessAnalytics::SessionInfo::Stop);
    session.trackLibraryUsageTime(0, BusinessAnalytics::SessionInfo::Stop);
    BLibrary::s_pLookupExact = savedLookup;
}

// Variants 0 to 4 are valid, and each sets bit 14 + variant, so 0 and 4 give bits 14 and 18. Any
// other variant is ignored, as is a valid one while the audio is not loaded.
TEST(SamplePitchMarks, CalcMetaInfoSetsTheValidBitOfItsVariantOnly)
{
    BSample sample(BFileName("s.wav"));
    sample.CalcMetaInfo_TM2(2);
    EXPECT_EQ(sample.flags, 0u); // audio not loaded

    sample.MarkAudioLoaded(true);
    for (int variant : {-1, 5, 100})
        sample.CalcMetaInfo_TM2(variant);
    // Also shows that the loaded mark is not kept in flags.
    EXPECT_EQ(sample.flags, 0u);

    sample.CalcMetaInfo_TM2(0);
    sample.CalcMetaInfo_TM2(4);
    EXPECT_EQ(sample.flags, (1u << 14) | (1u << 18));
    // The valid bit is set even though the record holds no slices.
    EXPECT_EQ(sample.analysisRecords[BSample::kFirstPitchMarksRecord + 4].GetNumSlices(), 0);
}

} // namespace
