// Morph layers made and analysed again through the engine commands, on instruments whose zones
// play real WAV files from a temporary folder: tonal layers of sines and plain ones of noise,
// analysed on the command's thread and its analysis threads.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "../EngineTestFixture.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

namespace tessora::test {
namespace {

constexpr int kFrames = 6000;
constexpr int kRate = 44100;
constexpr int kRow = BSample::kMorphIRValues;

// Counts the progress dialogs and keeps the last progress value shown.
class RecordingDialogs : public BEngineDialogs {
public:
    int QGLProgress(ProgressJob job, void* data, const char* title) override
    {
        ++shown;
        Frontend frontend(*this);
        (void)title;
        return job(&frontend, data);
    }
    int shown = 0;
    float lastProgress = -1.0f;

private:
    struct Frontend : QGLProgressDialogFrontend {
        explicit Frontend(RecordingDialogs& d) : owner(d) {}
        void SetStateAscii(const float* values, const char* const*, int count) override
        {
            if (count > 0)
                owner.lastProgress = values[0];
        }
        RecordingDialogs& owner;
    };
};

class MorphCommandsTest : public OneInstrumentEngineTest {
protected:
    void SetUp() override
    {
        // The engine plans its FFT resources only when asked, and the analysis needs them.
        settings.Set(glueInfo.fftPlanningAtEngineConstruction, BGlueInfo::kFFTPlanningEstimate);
        OneInstrumentEngineTest::SetUp();
        ASSERT_NE(engine->GetFFTWEngine(), nullptr);
        engine->engineDialogs = &dialogs;
    }
    void TearDown() override
    {
        engine->engineDialogs = nullptr;
        OneInstrumentEngineTest::TearDown();
    }

    // A file of one period-free tone (a sine of `hz`) or, with hz 0, of deterministic noise.
    std::filesystem::path wave(const std::string& name, double hz, unsigned channels = 1) const
    {
        std::uint32_t seed = 12345u + static_cast<std::uint32_t>(name.size() * 977);
        return dir.write(name, waveFile(kWave16, channels, kFrames, kRate, [&](int f, int c) {
            if (hz > 0)
                return 0.5 * std::sin(2 * std::numbers::pi * hz * (c + 1) * f / kRate);
            seed = seed * 1664525u + 1013904223u;
            return 0.5 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
        }));
    }
    // A zone on keys lo..hi (all velocities unless given) with root key `root`, playing `file`.
    int addZone(const std::filesystem::path& file, int lo, int hi, int root, bool selected = true, int vlo = 1,
                int vhi = 127)
    {
        const int z = program->AddZone(0, nullptr);
        EXPECT_GE(z, 0);
        BZone* zone = program->GetZone(z);
        zone->lowKey = static_cast<std::int16_t>(lo);
        zone->highKey = static_cast<std::int16_t>(hi);
        zone->lowVelocity = static_cast<std::int16_t>(vlo);
        zone->highVelocity = static_cast<std::int16_t>(vhi);
        zone->rootKey = static_cast<std::int16_t>(root);
        zone->selected = selected;
        if (!file.empty()) {
            EXPECT_EQ(engine->SetSample(0, z, pathOf(file), false, false, nullptr, nullptr, true), BEngine::kOk);
        }
        return z;
    }
    BZone& zone(int z) { return *program->GetZone(z); }
    const BSample& sampleOf(int z) { return *program->GetZone(z)->GetSample(); }
    std::vector<int> layerIds()
    {
        std::vector<int> ids;
        for (const BZone* z : program->zones)
            ids.push_back(z->morphGroupIdx);
        return ids;
    }
    static std::vector<BComplex> rows(const BSample& s, int which)
    {
        const BComplex* p = s.morphIRBuffers[which];
        return p ? std::vector<BComplex>(p, p + static_cast<std::size_t>(s.numChannels) * kRow) : std::vector<BComplex>{};
    }
    static bool same(const std::vector<BComplex>& a, const std::vector<BComplex>& b)
    {
        return !a.empty() && a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BComplex)) == 0;
    }
    // The responses a sample of `file` gets from a set-up on this thread with these values.
    std::vector<BComplex> expectedRows(const std::filesystem::path& file, int value, float smoothing, float left,
                                       float right)
    {
        const auto copy = dir.path() / ("expected-" + file.filename().string());
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        BSample s{pathOf(copy)};
        EXPECT_EQ(s.LoadSample(false, nullptr, nullptr), 0);
        EXPECT_EQ(s.SetupDYX_IR(*engine->GetFFTWEngine(), true, value, smoothing, left, right), 0);
        return rows(s, 0);
    }
    // Marks a sample's responses in the value no set-up writes: a fresh set-up clears it.
    static void mark(const BSample& s) { s.morphIRBuffers[0][kRow - 1].re = 42.0f; }
    static bool marked(const BSample& s) { return s.morphIRBuffers[0] && s.morphIRBuffers[0][kRow - 1].re == 42.0f; }

    SettingsRestorer settings;
    PoolScope samplePool;
    TempDir dir;
    RecordingDialogs dialogs;
    std::string message;
};

// Tonal layers analyse each zone at its root key plus the shift, plain ones at 1; the layer takes
// the given values, the next id and the name; only the selected zones join it.
TEST_F(MorphCommandsTest, CreatingALayerAnalysesEverySelectedZoneOnTheAnalysisThreads)
{
    struct Case {
        const char* name;
        bool tonal;
        int shift;
        double hz; // 0: noise
    };
    const Case cases[] = {{"tonal sines", true, -12, 220.0}, {"plain noise", false, 5, 0.0}};
    int expectedId = 0;
    int keyBase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (BZone* z : program->zones)
            z->selected = false;
        std::vector<int> members;
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < 6; ++i) {
            files.push_back(wave(std::string(c.name) + std::to_string(i) + ".wav", c.hz * (1 + i)));
            members.push_back(addZone(files.back(), keyBase + 4 * i, keyBase + 4 * i + 3, 60 + i));
        }
        const int outsider = addZone(wave(std::string(c.name) + "-out.wav", 330.0), keyBase + 40, keyBase + 41, 60, false);
        const int shown = dialogs.shown;

        ASSERT_EQ(engine->IO_CreateMorphGroup(0, c.tonal, c.shift, 1.5f, 0.1f, 0.6f, c.name, message), 0) << message;
        EXPECT_TRUE(message.empty());
        ASSERT_EQ(program->morphGroups.size(), static_cast<std::size_t>(expectedId + 1));
        const BDyxMorphGroup& layer = program->morphGroups.back();
        EXPECT_EQ(layer.id, expectedId);
        EXPECT_EQ(layer.name, c.name);
        EXPECT_EQ(layer.tonal, c.tonal);
        EXPECT_EQ(layer.rootKeyShift, c.shift);
        EXPECT_EQ(layer.smoothing, 1.5f);
        EXPECT_EQ(layer.left, 0.1f);
        EXPECT_EQ(layer.right, 0.6f);
        EXPECT_EQ(dialogs.shown, shown + 1);
        EXPECT_EQ(dialogs.lastProgress, 1.0f);
        EXPECT_EQ(zone(outsider).morphGroupIdx, -1);
        EXPECT_EQ(sampleOf(outsider).morphIRBuffers[0], nullptr);
        for (std::size_t i = 0; i < members.size(); ++i) {
            const BZone& z = zone(members[i]);
            EXPECT_EQ(z.morphGroupIdx, expectedId);
            const int value = c.tonal ? z.rootKey + c.shift : 1;
            EXPECT_FALSE(sampleOf(members[i]).NeedsRecalcDYX_IR(value, 1.5f, 0.1f, 0.6f)) << i;
            EXPECT_TRUE(sampleOf(members[i]).NeedsRecalcDYX_IR(value + 1, 1.5f, 0.1f, 0.6f)) << i;
            EXPECT_TRUE(same(rows(sampleOf(members[i]), 0), expectedRows(files[i], value, 1.5f, 0.1f, 0.6f))) << i;
        }
        ++expectedId;
        keyBase += 60;
    }
}

// A refused layer changes nothing: no layer, no zone moved.
TEST_F(MorphCommandsTest, RefusalsChangeNothing)
{
    const auto tone = wave("tone.wav", 440.0);
    const int a = addZone(tone, 0, 10, 5);
    const int b = addZone(wave("other.wav", 550.0), 20, 30, 25);
    std::string taken;
    ASSERT_EQ(engine->IO_CreateMorphGroup(0, true, 0, 0.5f, 0.0f, 0.33f, "first", taken), 0);
    const int free = addZone(wave("third.wav", 660.0), 40, 50, 45, false);
    const int overlapping = addZone(wave("fourth.wav", 770.0), 50, 60, 55, false);
    zone(a).selected = zone(b).selected = false;

    struct Case {
        const char* name;
        int programIdx;
        std::vector<int> selected;
        const char* layerName;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"no instrument", 1, {free}, "new", BEngine::kErrNoObject, nullptr},
        {"negative program", -1, {free}, "new", BEngine::kErrNoObject, nullptr},
        {"nothing selected", 0, {}, "new", BEngine::kErrMorphNoZones, "no zones selected"},
        {"zone of another layer", 0, {free, a}, "new", BEngine::kErrMorphZoneInOtherLayer,
         "one or more zones already belong to another morph layer"},
        {"overlap", 0, {free, overlapping}, "new", BEngine::kErrMorphOverlappingZones,
         "morph layers may not contain overlapping zones"},
        {"name taken", 0, {free}, "first", BEngine::kErrMorphNameTaken, "morph layer name already taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (BZone* z : program->zones)
            z->selected = false;
        for (int z : c.selected)
            zone(z).selected = true;
        const auto idsBefore = layerIds();
        const int shown = dialogs.shown;
        EXPECT_EQ(engine->IO_CreateMorphGroup(c.programIdx, true, 0, 0.5f, 0.0f, 0.33f, c.layerName, message), c.result);
        if (c.text != nullptr) {
            EXPECT_EQ(message, c.text);
        } else {
            EXPECT_FALSE(message.empty());
        }
        EXPECT_EQ(program->morphGroups.size(), 1u);
        EXPECT_EQ(layerIds(), idsBefore);
        EXPECT_EQ(dialogs.shown, shown);
    }
    // Touching ranges (key 50 against 51) do not overlap.
    zone(overlapping).lowKey = 51;
    zone(overlapping).selected = true;
    EXPECT_EQ(engine->IO_CreateMorphGroup(0, true, 0, 0.5f, 0.0f, 0.33f, "second", message), 0) << message;
    EXPECT_EQ(zone(free).morphGroupIdx, 1);
    EXPECT_EQ(zone(overlapping).morphGroupIdx, 1);
}

// A layer is made even when not every zone is analysed; the caller gets a warning.
TEST_F(MorphCommandsTest, ZonesWithoutSampleAndMissingAnalysisGiveAWarning)
{
    const int withSample = addZone(wave("a.wav", 440.0), 0, 10, 5);
    const int without = addZone({}, 20, 30, 25);
    // A stale layer id (no such layer) does not keep a zone out.
    zone(withSample).morphGroupIdx = 7;
    EXPECT_EQ(engine->IO_CreateMorphGroup(0, true, 0, 0.5f, 0.0f, 0.33f, "layer", message), BEngine::kMorphLayerWarning);
    EXPECT_NE(message.find("without a sample"), std::string::npos) << message;
    ASSERT_EQ(program->morphGroups.size(), 1u);
    EXPECT_EQ(zone(withSample).morphGroupIdx, 0);
    EXPECT_EQ(zone(without).morphGroupIdx, -1);
    EXPECT_NE(sampleOf(withSample).morphIRBuffers[0], nullptr);

    // An engine without FFT resources makes the layer and says it could not analyse it.
    settings.Set(glueInfo.fftPlanningAtEngineConstruction, BGlueInfo::kFFTPlanningNone);
    BEngine plain;
    ASSERT_EQ(plain.GetBank()->NewProgram(0), BBank::Result::ok);
    BProgram* p = plain.GetProgram(0);
    const int z = p->AddZone(0, nullptr);
    ASSERT_EQ(plain.SetSample(0, z, pathOf(wave("b.wav", 220.0)), false, false, nullptr, nullptr, true), BEngine::kOk);
    p->GetZone(z)->selected = true;
    EXPECT_EQ(plain.IO_CreateMorphGroup(0, true, 0, 0.5f, 0.0f, 0.33f, "layer", message), BEngine::kMorphLayerWarning);
    EXPECT_NE(message.find("could not be analyzed"), std::string::npos) << message;
    EXPECT_EQ(p->morphGroups.size(), 1u);
    EXPECT_EQ(p->GetZone(z)->morphGroupIdx, 0);
    EXPECT_EQ(plain.IO_RecreateMorphGroupInt(0, false, p->morphGroups[0]), BEngine::kErrNotAvailable);
}

// Re-analysis runs only when forced or when a sample lacks responses or a companion file made
// with the layer's settings; a copy of the layer with new settings re-analyses the layer's zones.
TEST_F(MorphCommandsTest, RecreatingAsksWhetherTheSamplesNeedIt)
{
    const int a = addZone(wave("a.wav", 300.0), 0, 10, 5);
    const int b = addZone(wave("b.wav", 0.0), 20, 30, 25);
    ASSERT_EQ(engine->IO_CreateMorphGroup(0, false, 0, 0.5f, 0.0f, 0.33f, "layer", message), 0);

    struct Case {
        const char* name;
        bool force;
        float smoothing; // of the copy handed in
        bool dropResponses;
        bool analysed;
    };
    const Case cases[] = {
        {"unchanged", false, 0.5f, false, false},
        {"forced", true, 0.5f, false, true},
        {"new smoothing", false, 2.0f, false, true},
        {"responses gone", false, 2.0f, true, true},
        {"settled again", false, 2.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int z : {a, b})
            mark(sampleOf(z));
        if (c.dropResponses)
            const_cast<BSample&>(sampleOf(b)).FreeMorphIRBuffers();
        BDyxMorphGroup copy;
        copy.id = program->morphGroups[0].id;
        copy.tonal = false;
        copy.smoothing = c.smoothing;
        copy.changed = false;
        const int shown = dialogs.shown;
        EXPECT_EQ(engine->IO_RecreateMorphGroup(0, c.force, copy), 0);
        EXPECT_EQ(dialogs.shown, shown + (c.analysed ? 1 : 0));
        EXPECT_EQ(marked(sampleOf(a)), !c.analysed);
        ASSERT_NE(sampleOf(b).morphIRBuffers[0], nullptr);
        EXPECT_FALSE(sampleOf(a).NeedsRecalcDYX_IR(1, c.smoothing, 0.0f, 0.33f));
        EXPECT_EQ(copy.changed, c.analysed);
    }
    EXPECT_EQ(engine->IO_RecreateMorphGroup(5, true, program->morphGroups[0]), BEngine::kErrNoObject);
    EXPECT_EQ(engine->IO_RecreateMorphGroupInt(-3, true, program->morphGroups[0]), BEngine::kErrNoObject);
}

// Zones that share a sample analyse it once, with the last zone's value; the maps drawing on the
// layer are computed again afterwards, also when layer ids are not their positions.
TEST_F(MorphCommandsTest, SharedSamplesOnceAndMapsOfTheLayerRecomputed)
{
    const auto tone = wave("shared.wav", 440.0);
    const int first = addZone(tone, 0, 10, 5);
    const int second = addZone(tone, 20, 30, 25);
    ASSERT_EQ(program->GetZone(first)->GetSample(), program->GetZone(second)->GetSample());
    // Layer 9 sits first; the new layer gets id 10 and the second position.
    BDyxMorphGroup older;
    older.id = 9;
    older.name = "older";
    program->morphGroups.push_back(older);
    const int olderZone = addZone(wave("older.wav", 200.0), 60, 70, 65, false);
    zone(olderZone).morphGroupIdx = 9;
    for (auto [type, id, layer] : {std::tuple{BDyxMorphMap::typeVelocity, 1, 10}, {BDyxMorphMap::typeVelocity, 2, 9}}) {
        BDyxMorphMap map;
        map.type = type;
        map.id = id;
        map.morphGroups[0] = layer;
        program->morphMaps.push_back(std::move(map));
    }

    ASSERT_EQ(engine->IO_CreateMorphGroup(0, true, 0, 0.5f, 0.0f, 0.33f, "shared", message), 0) << message;
    ASSERT_EQ(program->morphGroups.back().id, 10);
    EXPECT_FALSE(sampleOf(first).NeedsRecalcDYX_IR(25, 0.5f, 0.0f, 0.33f));
    ASSERT_NE(program->morphMaps[0].mapData, nullptr);
    EXPECT_EQ(program->morphMaps[0].mapData->GetNumEntries(0), 1);

    // Keys after the first of a zone repeat it and are kept as duplicates, so the first keys
    // show what was computed. Both maps hold data; only the one drawing on the re-analysed layer is computed again.
    program->RecalcAllMorphMaps();
    program->morphMaps[0].mapData->Clear();
    program->morphMaps[1].mapData->Clear();
    BDyxMorphGroup& layer = program->morphGroups.back();
    layer.smoothing = 3.0f;
    ASSERT_EQ(engine->IO_RecreateMorphGroup(0, false, layer), 0);
    EXPECT_EQ(program->morphMaps[0].mapData->GetNumEntries(0), 1);
    EXPECT_EQ(program->morphMaps[0].mapData->GetNumEntries(20), 1);
    EXPECT_EQ(program->morphMaps[1].mapData->GetNumEntries(60), 0);
    EXPECT_FALSE(layer.changed);
}

} // namespace
} // namespace tessora::test
