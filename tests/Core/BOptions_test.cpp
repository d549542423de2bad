/*
 * Verifies how BOptions loads its static members from the registry and writes them back, covering
 * defaults, limits, unit conversions, one-time migrations and keys that are read but not written.
 * Tables tie a key to the address of its member and its default, and the same rows drive the
 * default, clamp and round-trip tests, so a new plain option needs just a row. Some defaults
 * follow from the processor count and the physical memory, which the fixture therefore replaces
 * with known figures. The usual path is to store keys, call GetFromRegistry and check members, or
 * to set members, call PutToRegistry and read the keys.
 */
#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/BHeapMem.h"
#include "Core/BLibRegistrationHook.h"
#include "Core/BRegistry.h"
#include "Core/BString.h"
#include "TestSupport.h"
#include "gp/Registry.h"
#include "gp/SystemInfo.h"

using OV::GP::Registry;

namespace {

// This page size is imposed on BHeapMem by setPhysicalMemory, so limits that BOptions keeps in
// pages can be computed here without regard to the real machine.
constexpr std::size_t kPage = 4096;
constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// Ties a registry key to the static member it fills. The clamp holds the lowest and highest value
// allowed, both included; without one the stored number is expected to arrive unchanged.
struct IntRow {
    const char* key;
    int* member;
    int defaultValue;
    std::optional<std::pair<int, int>> clamp;
};

// The default also supplies the test value: its negation is the one other value a switch can have,
// so no separate test data is needed.
struct BoolRow {
    const char* key;
    bool* member;
    bool defaultValue;
};

// The key is a std::string, not a pointer to a literal as in the other rows, because the keys of
// array entries are put together at run time.
struct PathRow {
    std::string key;
    BFileName* member;
};

using O = BOptions;
using Range = std::pair<int, int>;

// Integer keys that are stored and read back unchanged (within their clamp).
const std::vector<IntRow>& intRows()
{
    // The table is built once, on first use. Two defaults hold only under the fixture's machine:
    // numCPUs is 8 because it reports 8 units, and sampleMemoryBarrier is 1280 MiB / 4096 = 327680
    // pages because it reports 3 GiB. Options whose load does more than clamp, such as
    // midiOutMode, have no row and are tested by themselves.
    static const std::vector<IntRow> rows = {
        {"idxLastBrowserPathFiles", &O::idxLastBrowserPathFiles, 0, {}},
        {"lockStateLastBrowserPathFiles", &O::lockStateLastBrowserPathFiles, 0, {}},
        {"overrideInstPreloadSize", &O::overrideInstPreloadSize, 61440, {}},
        {"overloadVoiceKillMode", &O::overloadVoiceKillMode, 0, Range{0, 3}},
        {"refTone", &O::refTone, 69, Range{24, 120}},
        {"masterTempo", &O::masterTempo, 120000, Range{20000, 400000}},
        {"midiChannelAssignment", &O::midiChannelAssignment, 0, Range{0, 1}},
        {"interpQualityOffline", &O::interpQualityOffline, 3, Range{0, 3}},
        {"kbOffsetOct", &O::kbOffsetOct, 2, Range{0, 3}},
        {"kbForMIDIVelo", &O::kbForMIDIVelo, 100, {}},
        {"pedalMode", &O::pedalMode, 4, {}},
        {"soloMode", &O::soloMode, 0, {}},
        {"previewVolume", &O::previewVolume, 0, {}},
        {"defaultVolume", &O::defaultVolume, 600, {}},
        {"numAutomatableParameters", &O::numAutomatableParameters, 64, {}},
        {"defMapBaseKey", &O::defMapBaseKey, 12, Range{0, 127}},
        {"defMapFadeTime", &O::defMapFadeTime, 4000, Range{0, 20000}},
        {"tabIdxInstProperties", &O::tabIdxInstProperties, 0, Range{0, 3}},
        {"DefaultColor", &O::s_iDefaultColor, 9, Range{0, 15}},
        {"defaultRootKey", &O::defaultRootKey, 60, {}},
        {"defaultMinSliceDuration", &O::defaultMinSliceDuration, 50, {}},
        {"sliceDlgMappingBaseKey", &O::sliceDlgMappingBaseKey, 36, {}},
        {"sliceDlgMeasureNom", &O::sliceDlgMeasureNom, 4, {}},
        {"sliceDlgMeasureDenom", &O::sliceDlgMeasureDenom, 4, {}},
        {"sampleSearchFiles1Location", &O::sampleSearchFiles1Location, 0, {}},
        {"sampleSearchFiles2Location", &O::sampleSearchFiles2Location, 3, {}},
        {"sampleSearchFiles3Location", &O::sampleSearchFiles3Location, 4, {}},
        {"saveDlgMode", &O::saveDlgMode, 1, {}},
        {"idxCurOptionPane", &O::idxCurOptionPane, 1, {}},
        {"mapEditMapMode", &O::mapEditMapMode, 0, {}},
        {"flatViewBrowserFav", &O::flatViewBrowserFav, 0, {}},
        {"quickloadHeight", &O::quickloadHeight, 0, {}},
        {"windowPos_X", &O::windowPos_X, -100000, {}},
        {"windowPos_Y", &O::windowPos_Y, -100000, {}},
        {"mapPopupWidth_A", &O::mapPopupWidth_A, 633, Range{619, 1600}},
        {"mapPopupWidth_B", &O::mapPopupWidth_B, 800, Range{619, 1600}},
        {"mapPopupWidth_C", &O::mapPopupWidth_C, 1024, Range{619, 1600}},
        {"mapPopupHeight_A", &O::mapPopupHeight_A, 353, Range{353, 1200}},
        {"mapPopupHeight_B", &O::mapPopupHeight_B, 600, Range{353, 1200}},
        {"mapPopupHeight_C", &O::mapPopupHeight_C, 700, Range{353, 1200}},
        {"samplePopupWidth_A", &O::samplePopupWidth_A, 619, Range{619, 1600}},
        {"samplePopupWidth_B", &O::samplePopupWidth_B, 800, Range{619, 1600}},
        {"samplePopupWidth_C", &O::samplePopupWidth_C, 1024, Range{619, 1600}},
        {"samplePopupHeight_A", &O::samplePopupHeight_A, 364, Range{364, 1200}},
        {"samplePopupHeight_B", &O::samplePopupHeight_B, 600, Range{364, 1200}},
        {"samplePopupHeight_C", &O::samplePopupHeight_C, 700, Range{364, 1200}},
        {"lastViewSizeMapPopup", &O::lastViewSizeMapPopup, 0, Range{0, 2}},
        {"lastViewSizeSamplePopup", &O::lastViewSizeSamplePopup, 0, Range{0, 2}},
        {"lastBrowserView", &O::lastBrowserView, 0, Range{0, 5}},
        {"lastBrowserView3SubItem", &O::lastBrowserView3SubItem, 1, Range{0, 2}},
        {"lastBrowserView3SubSubItem_1", &O::lastBrowserView3SubSubItem_1, 0, Range{0, 3}},
        {"lastBrowserView3SubSubItem_2", &O::lastBrowserView3SubSubItem_2, 0, Range{0, 3}},
        {"browserAuto_widthInst", &O::browserAuto_widthInst, 70, {}},
        {"browserAuto_widthGroup", &O::browserAuto_widthGroup, 70, {}},
        {"browserViewFiles_Sep1PosY", &O::browserViewFiles_Sep1PosY, 50, {}},
        {"browserViewFiles_Sep2PosY", &O::browserViewFiles_Sep2PosY, 80, {}},
        {"browserViewLibs_Sep1PosY", &O::browserViewLibs_Sep1PosY, 84, {}},
        {"browserViewDB_Sep1PosY", &O::browserViewDB_Sep1PosY, 50, {}},
        {"browserViewDB_Sep2PosY", &O::browserViewDB_Sep2PosY, 80, {}},
        {"browserViewMonitor_Sep1PosY", &O::browserViewMonitor_Sep1PosY, 80, {}},
        {"browserViewModules_Sep1PosY", &O::browserViewModules_Sep1PosY, 60, {}},
        {"browserViewAuto_Sep1PosY", &O::browserViewAuto_Sep1PosY, 80, {}},
        {"widthFBColumn1", &O::widthFBColumn1, 93, {}},
        {"widthFBColumn2", &O::widthFBColumn2, 52, {}},
        {"widthFBColumn3", &O::widthFBColumn3, 36, {}},
        {"widthFBColumn4", &O::widthFBColumn4, 36, {}},
        {"widthGLColumn1", &O::widthGLColumn1, 113, {}},
        {"widthGLColumn2", &O::widthGLColumn2, 52, {}},
        {"widthZLColumn1", &O::widthZLColumn1, 95, {}},
        {"widthZLColumn2", &O::widthZLColumn2, 36, {}},
        {"widthZLColumn3", &O::widthZLColumn3, 36, {}},
        {"widthZLColumn4", &O::widthZLColumn4, 36, {}},
        {"widthMLColumn1", &O::widthMLColumn1, 100, {}},
        {"widthMLColumn2", &O::widthMLColumn2, 50, {}},
        {"widthMLColumn3", &O::widthMLColumn3, 40, {}},
        {"widthVLColumn1", &O::widthVLColumn1, 80, {}},
        {"widthVLColumn2", &O::widthVLColumn2, 40, {}},
        {"widthVLColumn3", &O::widthVLColumn3, 40, {}},
        {"widthVLColumn4", &O::widthVLColumn4, 40, {}},
        {"widthVLColumn5", &O::widthVLColumn5, 40, {}},
        {"widthVLColumn6", &O::widthVLColumn6, 40, {}},
        {"numCPUs", &O::numCPUs, 8, {}},
        {"sampleMemoryBarrier", &O::sampleMemoryBarrier, static_cast<int>(1280 * kMiB / kPage), {}},
        {"recentFileCount", &O::numRecentFiles, 0, {}},
    };
    return rows;
}

// Boolean keys that are stored and read back.
const std::vector<BoolRow>& boolRows()
{
    // Key and member names don't always agree: "dbSearchSamples" fills addSamplesToDB and
    // "useLog2Zoom" fills usingLog2Zoom. The key is what existing settings are stored under, so
    // renaming a member must leave its key as it is.
    static const std::vector<BoolRow> rows = {
        {"batchCollectDoCompress", &O::batchCollectDoCompress, true},
        {"batchCollectMirrorFolders", &O::batchCollectMirrorFolders, true},
        {"t2PMiniView", &O::t2PMiniView, false},
        {"dbSearchSamples", &O::addSamplesToDB, false},
        {"mxAutoMode", &O::mxAutoMode, true},
        {"overrideInstDFD", &O::overrideInstDFD, false},
        {"loadSamplesInBackground", &O::loadSamplesInBackground, true},
        {"activateDFDOnLoad_Tessora", &O::activateStreamingOnLoad_Tessora, true},
        {"activateDFDOnLoad_Giga", &O::activateStreamingOnLoad_Giga, true},
        {"activateDFDOnLoad_Halion", &O::activateStreamingOnLoad_Halion, true},
        {"activateDFDOnLoad_Kettlor", &O::activateStreamingOnLoad_Kettlor, false},
        {"activateDFDOnLoad_AKAI", &O::activateStreamingOnLoad_AKAI, false},
        {"activateDFDOnLoad_SF2", &O::activateStreamingOnLoad_SF2, false},
        {"activateDFDOnLoad_LM4", &O::activateStreamingOnLoad_LM4, false},
        {"activateDFDOnLoad_EXS", &O::activateStreamingOnLoad_EXS, false},
        {"midiClockOut", &O::midiClockOut, false},
        {"midiClockIn", &O::midiClockIn, false},
        {"lockEditor", &O::lockEditor, false},
        {"enableResourceAutoUpdate", &O::s_resourceAutoUpdate, true},
        {"skipBypassedModules", &O::skipBypassedModules, true},
        {"showSampleNames", &O::showSampleNames, true},
        {"autoSelectGroups", &O::autoSelectGroups, true},
        {"showCrossfades", &O::showCrossfades, true},
        {"unwindAutomationIDs", &O::unwindAutomationIDs, true},
        {"reWriteWAV", &O::reWriteWAV, true},
        {"showMappingOnMasterKB", &O::showMappingOnMasterKB, true},
        {"onlyDrawSelectedGroupsInMapEditor", &O::onlyDrawSelectedGroupsInMapEditor, true},
        {"showSDII", &O::showSDII, true},
        {"autoFill", &O::autoFill, true},
        {"importPreV2ForceDFD_X", &O::importPreV2ForceDFD, true},
        {"importMapBulkSamples", &O::importMapBulkSamples, true},
        {"enableDefaultClick", &O::enableKnobDefaultClick, true},
        {"disableUndo", &O::disableUndo, true},
        {"showNetworkDrivesInBrowser", &O::showNetworkDrivesInBrowser, true},
        {"addFilesToDB", &O::addFilesToDB, true},
        {"showFilesBeforeFoldersInBrowser", &O::showFilesBeforeFoldersInBrowser, true},
        {"showForeignFormatsInBrowser", &O::showForeignFormatsInBrowser, true},
        {"autoCombineImportedSamples", &O::autoCombineImportedSamples, true},
        {"doubleClickOnSampleCreatesInstrument", &O::doubleClickOnSampleCreatesInstrument, true},
        {"bypassFilterGiga", &O::bypassFilterGiga, true},
        {"autoEnableFX", &O::autoEnableFX, true},
        {"saveDlgAbsolutePaths", &O::saveDlgAbsolutePaths, true},
        {"sliceDlgCreateEnv", &O::sliceDlgCreateEnv, true},
        {"sliceDlgSaveMIDI", &O::sliceDlgSaveMIDI, true},
        {"sampleSearchFav", &O::sampleSearchFav, true},
        {"sampleSearchFiles1", &O::sampleSearchFiles1, true},
        {"sampleSearchFiles3", &O::sampleSearchFiles3, true},
        {"autoMoveRootKey", &O::autoMoveRootKey, true},
        {"browserViewFiles_InfoVisible", &O::browserViewFiles_InfoVisible, true},
        {"browserViewDB_InfoVisible", &O::browserViewDB_InfoVisible, true},
        {"browserViewModules_InfoVisible", &O::browserViewModules_InfoVisible, true},
        {"browserViewLibs_InfoVisible", &O::browserViewLibs_InfoVisible, true},
        {"cloneNewGroup", &O::cloneNewGroup, true},
        {"mapEditAutoSelectGroups", &O::mapEditAutoSelectGroups, true},
        {"keyFollow", &O::keyFollow, true},
        {"showReplaceMultiDialog", &O::showReplaceMultiDialog, true},
        {"localOff", &O::localOff, false},
        {"useStdCC_7_10", &O::useStdCC_7_10, false},
        {"useStdCC_120_123", &O::useStdCC_120_123, false},
        {"keepT1MIDIChannel", &O::keepT1MIDIChannel, false},
        {"quickloadLocked", &O::quickloadLocked, false},
        {"browserLibsAZSort", &O::browserViewLibs_AZSort, false},
        {"browserAutoPreviewEnabled", &O::browserAutoPreviewEnabled, false},
        {"deleteKeyHack", &O::deleteKeyHack, false},
        {"syncToExtTempo", &O::syncToExtTempo, false},
        {"useKBForMIDI", &O::useKBForMIDI, false},
        {"useMetaRootKey", &O::useMetaRootKey, false},
        {"importLimitFNames31", &O::importLimitFNames31, false},
        {"importDistKeySW", &O::importDistKeySW, false},
        {"importWriteAbsPaths", &O::importWriteAbsPaths, false},
        {"importSamplesAsAIF", &O::importSamplesAsAIF, false},
        {"useLog2Zoom", &O::usingLog2Zoom, false},
        {"useLargeBrowserFont", &O::useLargeBrowserFont, false},
        {"autoRefreshBrowserX", &O::autoRefreshBrowser, false},
        {"playbackAutoScroll", &O::playbackAutoScroll, false},
        {"showRemovableDrivesInBrowser", &O::showRemovableDrivesInBrowser, false},
        {"startWithStructureView", &O::startWithStructureView, false},
        {"seekRemovableMedia", &O::seekRemovableMedia, false},
        {"autoMuteNewInstrument", &O::autoMuteNewInstrument, false},
        {"sliceDlgSetStartCtit", &O::sliceDlgSetStartCtit, false},
        {"sliceDlgSetIntOnly", &O::sliceDlgSetIntOnly, false},
        {"sampleSearchFiles2", &O::sampleSearchFiles2, false},
        {"sampleSearchManual", &O::sampleSearchManual, false},
        {"sampleSearchInteractive", &O::sampleSearchInteractive, false},
        {"searchScopeInitializedX", &O::searchScopeInitialized, false},
        {"latchMidiMode", &O::latchMidiMode, false},
        {"enableTDBExport", &O::enableTDBExport, false},
    };
    return rows;
}

// Returns a copy, since the local BString and its buffer are gone after the call.
std::string numbered(const char* format, int i)
{
    BString s;
    s.Sprintf(format, i);
    return s.c_str();
}

// The rows are built anew at each call and returned by value. The member pointers lead to static
// storage, so they stay valid after the vector is destroyed.
std::vector<PathRow> pathRows()
{
    std::vector<PathRow> rows = {
        {"lastLoadPath", &O::lastLoadPath},
        {"lastSavePath", &O::lastSavePath},
        {"kcDestProgramPath", &O::kcDestProgramPath},
        {"kcDestSamplePath", &O::kcDestSamplePath},
        {"batchCollectSrcPath", &O::batchCollectSrcPath},
        {"batchCollectDstPath", &O::batchCollectDstPath},
        {"lastMissingSamplesFolder", &O::lastMissingSamplesFolder},
        {"t2pMiniViewLastLoadedPatch", &O::t2pMiniViewLastLoadedPatch},
        {"autoMappingFN", &O::automapTemplateFilename},
    };
    // The three arrays number their keys differently: entry 3 is "lastBrowserPathFiles_003",
    // "lastBrowserPathFav_03" and "recentFileNameNr3". A changed width would make the load miss
    // the stored entries.
    for (int i = 0; i < BOptions::kNumLastBrowserPathFiles; ++i)
        rows.push_back({numbered("lastBrowserPathFiles_%03d", i), &O::lastBrowserPathFiles[i]});
    for (int i = 0; i < BOptions::kNumLastBrowserPathFav; ++i)
        rows.push_back({numbered("lastBrowserPathFav_%02d", i), &O::lastBrowserPathFav[i]});
    for (int i = 0; i < BOptions::kNumRecentFiles; ++i)
        rows.push_back({numbered("recentFileNameNr%d", i), &O::recentFiles[i]});
    return rows;
}

// Keys that are read but never written back.
const char* const kNotWritten[] = {"lastBrowserPathFiles", "multiProcessorSupport", "mxNoAutoDetect",
                                   "dfdBlockSize", "disableOSDiskCache", "disableMemMap",
                                   "crashDumpMode", "memoryUsageDebug", "SnapshotDeveloperMode"};

// Uses the POSIX style on any host. Text without a trailing slash yields a path that ends in a
// file, so folders in these tests are written with one.
BFileName posixPath(const char* text)
{
    BFileName path;
    path.FromOSPathUnicode(text, BFileName::kStylePosix);
    return path;
}

// Gives each test an open registry domain, a home of its own and a pretended machine, and puts the
// real figures back afterwards.
class BOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registry::init("Tessora Application", "Tessora Application");
        BRegistry::SetText(BRegistry::defaultRegKey, "Tessora Application");
        BRegistry::SetText(BRegistry::regValNamePrefix, "");
        // The real figures are saved before they are overwritten, because TearDown has to return
        // them to the rest of the process.
        m_units = OV::GP::SystemInfo::s_uNumberOfProcessingUnits;
        m_pageSize = BHeapMem::physMemPageSize;
        m_pages = BHeapMem::numPagesPhysMem;
        // Eight units and 3 GiB belong together with the defaults in intRows; changing one side
        // means changing the other. 3 GiB also stays below the 4 GiB at which the memory extension
        // becomes available.
        OV::GP::SystemInfo::s_uNumberOfProcessingUnits = 8;
        setPhysicalMemory(3 * kGiB);
    }
    void TearDown() override
    {
        BOptions::CleanUp();
        // The hooks are shared by the process. One left in place would run during the loads and
        // stores of later tests.
        BLibRegistrationHook::s_pInitRegistration = nullptr;
        BLibRegistrationHook::s_pDeInitRegistration = nullptr;
        Registry::deInit();
        OV::GP::SystemInfo::s_uNumberOfProcessingUnits = m_units;
        BHeapMem::physMemPageSize = m_pageSize;
        BHeapMem::numPagesPhysMem = m_pages;
    }

    // Sets page size and page count together, since the amount of memory is their product. 3 GiB
    // becomes 786432 pages of 4096 bytes.
    static void setPhysicalMemory(std::uint64_t bytes)
    {
        BHeapMem::physMemPageSize = kPage;
        BHeapMem::numPagesPhysMem = static_cast<std::size_t>(bytes / kPage);
    }
    // Writes directly to the registry, past BOptions, so a test can plant values that a store
    // would have limited. The key is used as given: a test with a prefix has to spell it out.
    static void store(const char* key, int value) { Registry::set(key, value, Registry::eSetUser); }
    static void store(const char* key, const std::string& value) { Registry::set(key, value, Registry::eSetUser); }
    // Separates a missing key from a stored 0, which the returned value alone could not do. Tests
    // for keys that must not be written depend on this.
    static std::optional<int> storedInt(const std::string& key)
    {
        int value = 0;
        if (!Registry::get(key.c_str(), 0, value, Registry::eGetUser))
            return std::nullopt;
        return value;
    }
    // The same for text: an empty stored string differs from no entry.
    static std::optional<std::string> storedText(const std::string& key)
    {
        std::string value;
        if (!Registry::get(key.c_str(), "", value, Registry::eGetUser))
            return std::nullopt;
        return value;
    }

    // Fills every stored member with a value no load would produce, so a key the load skips shows.
    static void scribble()
    {
        // 987654 lies above the highest clamp, 400000 for masterTempo, and equals none of the
        // defaults in the table.
        for (const IntRow& row : intRows())
            *row.member = 987654;
        for (const BoolRow& row : boolRows())
            *row.member = !row.defaultValue;
        for (PathRow& row : pathRows())
            *row.member = posixPath("/scribbled");
        std::strcpy(BOptions::waveEditorAppPath, "scribbled");
        BOptions::defInstAuthor = "scribbled";
        for (int& token : BOptions::automapTokens)
            token = 987654;
        // The font size and the signal flags have no row in the tables. A load is expected to set
        // them back to 0 and false, so they are given other values here.
        BOptions::fontSize = 5;
        BOptions::signalRebuildDB = BOptions::signalResetAndRebuildDB = true;
        BOptions::signalSyncDBCache = BOptions::signalDBStartupMsg = true;
    }

    tessora::test::ScopedHome m_home;
    std::uint32_t m_units = 0;
    std::size_t m_pageSize = 0;
    std::size_t m_pages = 0;
};

} // namespace

TEST_F(BOptionsTest, EmptyDomainLoadsEveryDefault)
{
    scribble();
    BOptions::GetFromRegistry(true);

    for (const IntRow& row : intRows())
        EXPECT_EQ(*row.member, row.defaultValue) << row.key;
    for (const BoolRow& row : boolRows())
        EXPECT_EQ(*row.member, row.defaultValue) << row.key;
    for (const PathRow& row : pathRows())
        EXPECT_TRUE(row.member->IsEmpty()) << row.key;
    for (int token : BOptions::automapTokens)
        EXPECT_EQ(token, 0);

    EXPECT_STREQ(BOptions::waveEditorAppPath, "");
    EXPECT_EQ(BOptions::defInstAuthor, "Tessora");
    // The zero default of "bufferSizeVoiceDFD" replaces all three streaming values.
    EXPECT_EQ(BOptions::numStreamingVoices, 64);
    // Without a stored voice buffer size its default of 0 applies, and that is the case in which a
    // load supplies these figures.
    EXPECT_EQ(BOptions::streamingBufferSizeSample, 196608);
    EXPECT_EQ(BOptions::streamingBufferSizeVoice, 393216);
    EXPECT_EQ(BOptions::dfdBlockSize, 307200);
    EXPECT_EQ(BOptions::crashDumpMode, 0);
    EXPECT_FALSE(BOptions::disableOVKM);
    EXPECT_FALSE(BOptions::disableOSDiskCache);
    EXPECT_FALSE(BOptions::disableMemMap);
    EXPECT_FALSE(BOptions::memoryUsageDebug);
    EXPECT_FALSE(BOptions::s_bSnapshotDeveloperMode);
    EXPECT_EQ(BOptions::midiOutMode, 1);
    EXPECT_EQ(BOptions::browserAuto_widthParameter, 70);
    EXPECT_EQ(BOptions::browserAuto_widthHostParam, 70);
    // Eight processors are allowed by default and eight units are present, so neither the unit
    // count nor the upper limit of 16 reduces the number.
    EXPECT_EQ(BOptions::numCPUsUsed, 8);
    // The fixture's 3 GiB is too little for the extension, so all three flags must be off.
    EXPECT_FALSE(BOptions::memoryExtensionAvailable);
    EXPECT_FALSE(BOptions::mxMemoryExtension);
    EXPECT_FALSE(BOptions::useMemoryExtension);
    EXPECT_FLOAT_EQ(BOptions::masterTune, 1.0f);
    EXPECT_FLOAT_EQ(BOptions::masterVolume, 1.0f);
    // The volume default corresponds to a stored 2400: 2^((2400 - 3600) / 600) = 2^-2 = 0.25.
    EXPECT_FLOAT_EQ(BOptions::refToneVolume, 0.25f);
    EXPECT_FLOAT_EQ(BOptions::metronomeVolume, 0.25f);
    // The range is held in octaves and stored in semitones, so the default of 2 semitones becomes
    // 2/12.
    EXPECT_FLOAT_EQ(BOptions::pitchBendRange, 2.0f / 12.0f);
    EXPECT_EQ(BOptions::fontSize, 0);
    EXPECT_FALSE(BOptions::signalRebuildDB || BOptions::signalResetAndRebuildDB || BOptions::signalSyncDBCache ||
                 BOptions::signalDBStartupMsg);
    EXPECT_TRUE(BOptions::searchDBFoldersCustom.empty());
    EXPECT_TRUE(BOptions::searchDBFolders.empty());
}

TEST_F(BOptionsTest, OutOfRangeStoredValuesAreClamped)
{
    store("disableOVKM", 0); // keeps the one-shot reset away from the kill mode
    // All the low values are planted first and then read by a single load. For refTone this stores
    // 24 - 1000 = -976, which must come back as 24.
    for (const IntRow& row : intRows()) {
        if (row.clamp)
            store(row.key, row.clamp->first - 1000);
    }
    BOptions::GetFromRegistry(true);
    for (const IntRow& row : intRows()) {
        if (row.clamp) {
            EXPECT_EQ(*row.member, row.clamp->first) << row.key;
        }
    }

    // The same from above, overwriting the low values: refTone is stored as 1120 and must come
    // back as 120.
    for (const IntRow& row : intRows()) {
        if (row.clamp)
            store(row.key, row.clamp->second + 1000);
    }
    BOptions::GetFromRegistry(true);
    for (const IntRow& row : intRows()) {
        if (row.clamp) {
            EXPECT_EQ(*row.member, row.clamp->second) << row.key;
        }
    }
}

TEST_F(BOptionsTest, SpecialReadRules)
{
    struct Case {
        const char* key;
        int stored;
        int* member;
        int expected;
    };
    // recentFileCount is limited only from above, so -3 passes through; that is why its table row
    // has no clamp. midiOutMode is masked instead of clamped: 0x2f loses bit 5 and becomes 0x0f. A
    // numCPUs of 0 or less is replaced by the number of units, here 8.
    const Case cases[] = {
        {"refTone", 10, &O::refTone, 24},
        {"refTone", 200, &O::refTone, 120},
        {"masterTempo", 500000, &O::masterTempo, 400000},
        {"recentFileCount", 25, &O::numRecentFiles, 20},
        {"recentFileCount", -3, &O::numRecentFiles, -3},
        {"midiOutMode", 0x2f, &O::midiOutMode, 0x0f},
        {"numCPUs", 0, &O::numCPUs, 8},
        {"numCPUs", -2, &O::numCPUs, 8},
    };
    for (const Case& c : cases) {
        // Earlier keys stay in the registry. That does no harm, since each case checks only the
        // member of the key it has just written.
        store(c.key, c.stored);
        BOptions::GetFromRegistry(true);
        EXPECT_EQ(*c.member, c.expected) << c.key << " stored as " << c.stored;
    }
}

TEST_F(BOptionsTest, ProcessorCountAndItsLimit)
{
    struct Case {
        std::optional<int> multiProcessorSupport;
        std::optional<int> stored;
        std::uint32_t units;
        int numCPUs;
        int used;
    };
    // numCPUs keeps the stored wish and numCPUsUsed is what remains after two limits, the units
    // present and 16. A stored 32 on 24 units is used as 16, and 12 on 6 units as 6. With
    // multiProcessorSupport at 0 and no stored count, one processor is taken.
    const Case cases[] = {
        {{}, {}, 8, 8, 8},
        {0, {}, 8, 1, 1},
        {{}, 32, 24, 32, 16},
        {{}, 4, 24, 4, 4},
        {{}, 12, 6, 12, 6},
    };
    for (const Case& c : cases) {
        // An empty optional stands for an absent key, so whatever the previous case stored has to
        // be removed first.
        Registry::remove("multiProcessorSupport", Registry::eSetUser);
        Registry::remove("numCPUs", Registry::eSetUser);
        if (c.multiProcessorSupport)
            store("multiProcessorSupport", *c.multiProcessorSupport);
        if (c.stored)
            store("numCPUs", *c.stored);
        OV::GP::SystemInfo::s_uNumberOfProcessingUnits = c.units;
        BOptions::GetFromRegistry(true);
        EXPECT_EQ(BOptions::numCPUs, c.numCPUs) << "units " << c.units;
        EXPECT_EQ(BOptions::numCPUsUsed, c.used) << "units " << c.units;
    }
}

TEST_F(BOptionsTest, MemoryBarrierDefaultFollowsPhysicalMemory)
{
    // Each pair gives physical memory and the barrier expected for it. The barrier grows with the
    // memory up to 1792 MiB, which 6 and 8 GiB share. It is compared in pages, so 1792 MiB becomes
    // 458752.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {8 * kGiB, 1792 * kMiB}, {6 * kGiB, 1792 * kMiB}, {4 * kGiB, 1536 * kMiB}, {3 * kGiB, 1280 * kMiB},
        {2 * kGiB, 768 * kMiB},  {3 * kGiB / 2, 512 * kMiB}, {1 * kGiB, 256 * kMiB},
    };
    for (const auto& [physical, kept] : cases) {
        setPhysicalMemory(physical);
        // Nothing is written back in this loop, so no barrier is ever stored and each load has to
        // derive the default again.
        BOptions::GetFromRegistry(true);
        EXPECT_EQ(BOptions::sampleMemoryBarrier, static_cast<int>(kept / kPage)) << physical / kMiB << " MiB";
    }
}

TEST_F(BOptionsTest, MemoryExtensionNeedsFourGiBOrNoAutoDetect)
{
    struct Case {
        std::uint64_t physical;
        std::optional<int> noAutoDetect;
        int stored;
        bool available;
        bool enabled;
    };
    // The extension is available from 4 GiB on, with 4 GiB included, or when mxNoAutoDetect is 1.
    // It is enabled only if it is available and also stored as 1, so the first case stays off in
    // spite of its stored 1.
    const Case cases[] = {
        {3 * kGiB, {}, 1, false, false},
        {3 * kGiB, 1, 1, true, true},
        {4 * kGiB, {}, 1, true, true},
        {4 * kGiB, {}, 0, true, false},
    };
    for (const Case& c : cases) {
        // The value 1 from the second case would otherwise make the extension available in the
        // cases after it.
        Registry::remove("mxNoAutoDetect", Registry::eSetUser);
        if (c.noAutoDetect)
            store("mxNoAutoDetect", *c.noAutoDetect);
        store("mxMemoryExtension", c.stored);
        setPhysicalMemory(c.physical);
        BOptions::GetFromRegistry(true);
        EXPECT_EQ(BOptions::memoryExtensionAvailable, c.available) << c.physical / kMiB;
        EXPECT_EQ(BOptions::mxMemoryExtension, c.enabled) << c.physical / kMiB;
        EXPECT_EQ(BOptions::useMemoryExtension, c.enabled) << c.physical / kMiB;
    }
}

TEST_F(BOptionsTest, StoredStreamingBuffersAreKeptUnlessTheVoiceBufferIsZero)
{
    store("numVoicesDFD", 10);
    store("bufferSizeDFD", 5000);
    store("bufferSizeVoiceDFD", 7000);
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::numStreamingVoices, 10);
    EXPECT_EQ(BOptions::streamingBufferSizeSample, 5000);
    EXPECT_EQ(BOptions::streamingBufferSizeVoice, 7000);

    // The 10 voices and the buffer of 5000 are still stored, but a voice buffer of 0 causes all
    // three values to be replaced, not just the zero one.
    store("bufferSizeVoiceDFD", 0);
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::numStreamingVoices, 64);
    EXPECT_EQ(BOptions::streamingBufferSizeSample, 196608);
    EXPECT_EQ(BOptions::streamingBufferSizeVoice, 393216);
}

TEST_F(BOptionsTest, KillModeIsResetOnceForDomainsWithoutDisableOVKM)
{
    // No disableOVKM key exists yet, which marks settings that have not been through the reset.
    // The stored 2 is therefore dropped in favour of 0.
    store("overloadVoiceKillMode", 2);
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::overloadVoiceKillMode, 0);
    EXPECT_FALSE(BOptions::disableOVKM);

    // Storing writes disableOVKM as 0 along with the mode. It is the presence of that key, not its
    // value, that ends the reset, so the mode 2 chosen now survives the next load.
    BOptions::overloadVoiceKillMode = 2;
    BOptions::PutToRegistry(true);
    EXPECT_EQ(storedInt("disableOVKM"), 0);
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::overloadVoiceKillMode, 2);
}

TEST_F(BOptionsTest, OldSingleHistoryValueMovesIntoEntryZeroOnlyWithoutAnIndex)
{
    // Settings with a single path under "lastBrowserPathFiles" and no index key are carried over:
    // the load puts that path into entry 0 of the array.
    const BFileName old = posixPath("/Volumes/Old/Instruments/");
    store("lastBrowserPathFiles", std::string(old.ToNewStylePath().c_str()));
    BOptions::GetFromRegistry(true);
    EXPECT_TRUE(BOptions::lastBrowserPathFiles[0].IsEqual(old));

    // Once an index is stored, the history counts as present in its numbered form. The single
    // value is then ignored, and entry 0 is empty because no key "lastBrowserPathFiles_000"
    // exists.
    store("idxLastBrowserPathFiles", 4);
    BOptions::GetFromRegistry(true);
    EXPECT_TRUE(BOptions::lastBrowserPathFiles[0].IsEmpty());
    EXPECT_EQ(BOptions::idxLastBrowserPathFiles, 4);
}

TEST_F(BOptionsTest, ScaledValuesReadFromTheirStoredUnits)
{
    struct Case {
        const char* key;
        int stored;
        float* member;
        float expected;
    };
    // masterTune is 2^((stored - 2000) / 12000), so 14000 gives 2 and 0 gives 2^(-1/6) = 0.890899.
    // The volumes are 2^((stored - 3600) / 600), so 4200 gives 2 and 0 gives 2^-6 = 1/64.
    // pitchBendRange is the stored number divided by 12.
    const Case cases[] = {
        {"masterTune", 2000, &O::masterTune, 1.0f},     {"masterTune", 14000, &O::masterTune, 2.0f},
        {"masterTune", 0, &O::masterTune, 0.890899f},   {"masterVolume", 4200, &O::masterVolume, 2.0f},
        {"masterVolume", 3000, &O::masterVolume, 0.5f}, {"refToneVolume", 3600, &O::refToneVolume, 1.0f},
        {"metronomeVolume", 0, &O::metronomeVolume, 1.0f / 64}, {"pitchBendRange", 24, &O::pitchBendRange, 2.0f},
    };
    for (const Case& c : cases) {
        store(c.key, c.stored);
        BOptions::GetFromRegistry(true);
        EXPECT_NEAR(*c.member, c.expected, 1e-5f) << c.key << " stored as " << c.stored;
    }
}

TEST_F(BOptionsTest, ScaledValuesAreStoredRoundedAndLimited)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* key;
        float* member;
        float value;
        int stored;
    };
    // These run the conversions backwards. A tune of 4 would need 26000 and is held at 4000; a
    // volume of 100 would need about 7586 and is held at 7200. A gain of -1 has no logarithm and
    // is stored as 3600, gain 1. NaN gives the default for tune and pitch bend, and 1e12 octaves
    // stops at the largest int instead of overflowing.
    const Case cases[] = {
        {"masterTune", &O::masterTune, 1.0f, 2000},
        {"masterTune", &O::masterTune, 4.0f, 4000}, // the upper limit
        {"masterTune", &O::masterTune, 0.1f, 0},    // the lower limit
        {"masterTune", &O::masterTune, 1.0001f, 2002}, // 1.73 units rounds up
        {"masterTune", &O::masterTune, 0.0f, 0},
        {"masterTune", &O::masterTune, kNaN, 2000},
        {"masterVolume", &O::masterVolume, 0.5f, 3000},
        {"masterVolume", &O::masterVolume, 100.0f, 7200},
        {"masterVolume", &O::masterVolume, -1.0f, 3600},
        {"refToneVolume", &O::refToneVolume, 0.25f, 2400},
        {"metronomeVolume", &O::metronomeVolume, 2.0f, 4200},
        {"pitchBendRange", &O::pitchBendRange, 2.0f, 24},
        {"pitchBendRange", &O::pitchBendRange, 0.2f, 2},
        {"pitchBendRange", &O::pitchBendRange, 1e12f, std::numeric_limits<int>::max()},
        {"pitchBendRange", &O::pitchBendRange, kNaN, 2},
    };
    for (const Case& c : cases) {
        // The load has to come before the assignment, as it would overwrite the value under test.
        BOptions::GetFromRegistry(true);
        *c.member = c.value;
        BOptions::PutToRegistry(true);
        EXPECT_EQ(storedInt(c.key), c.stored) << c.key << " = " << c.value;
    }
}

TEST_F(BOptionsTest, StoreThenLoadRoundTripsEveryOption)
{
    // Members that are not set below start from a proper load instead of from what an earlier test
    // left behind.
    BOptions::GetFromRegistry(true);
    // Values differ from the defaults and lie inside any clamp.
    auto valueFor = [](const IntRow& row) {
        // Without a clamp the default plus 17 will do: kbForMIDIVelo goes from 100 to 117, and
        // recentFileCount from 0 to 17, which is still within its limit of 20.
        if (!row.clamp)
            return row.defaultValue + 17;
        // Takes the upper bound unless that is the default already. refTone moves from 69 to 120,
        // while interpQualityOffline, whose default 3 is its maximum, moves to 0.
        return row.defaultValue != row.clamp->second ? row.clamp->second : row.clamp->first;
    };
    for (const IntRow& row : intRows())
        *row.member = valueFor(row);
    for (const BoolRow& row : boolRows())
        *row.member = !row.defaultValue;
    const std::vector<PathRow> paths = pathRows();
    // Each path contains its own key, so two entries stored under each other's keys would be
    // noticed. The umlaut takes the paths beyond ASCII.
    for (const PathRow& row : paths)
        *row.member = posixPath(("/Samples/Stücke/" + row.key + ".wav").c_str());
    // Each token gets a different number, which exposes entries that are swapped or shifted.
    for (int i = 0; i < BOptions::kNumAutomapTokens; ++i)
        BOptions::automapTokens[i] = 100 + i;
    // The hex escape ends at the slash. A following character that is itself a hex digit would be
    // taken into the escape.
    std::strcpy(BOptions::waveEditorAppPath, "/opt/Wave Caf\x8e/editor"); // Mac Roman e-acute
    BOptions::defInstAuthor = "Jürgen ☃";
    BOptions::masterTune = 1.05f;
    BOptions::masterVolume = 0.5f;
    BOptions::refToneVolume = 1.0f;
    BOptions::metronomeVolume = 2.0f;
    BOptions::pitchBendRange = 12.0f;
    // 17 is 0x11, so this also shows that bit 4 passes the mask applied on load.
    BOptions::midiOutMode = 17;
    // The three streaming values only survive as a group: with a voice buffer of 0 the load would
    // replace all of them.
    BOptions::numStreamingVoices = 48;
    BOptions::streamingBufferSizeSample = 1000;
    BOptions::streamingBufferSizeVoice = 2000;
    BOptions::browserAuto_widthParameter = 91;
    // Deliberately different from the width above, to show which of the two a load uses.
    BOptions::browserAuto_widthHostParam = 33;
    BOptions::searchDBFoldersCustom = {posixPath("/Libs/A/"), posixPath("/Libs/B/")};
    BOptions::PutToRegistry(true);

    for (const IntRow& row : intRows())
        EXPECT_EQ(storedInt(row.key), valueFor(row)) << row.key;
    for (const BoolRow& row : boolRows())
        EXPECT_EQ(storedInt(row.key), row.defaultValue ? 0 : 1) << row.key;
    // Paths are stored in the form made by ToNewStylePath, and the leading "@" is checked as its
    // mark. A missing key turns into an empty string here, so it fails the comparison instead of
    // throwing.
    for (const PathRow& row : paths)
        EXPECT_EQ(storedText(row.key).value_or("").substr(0, 1), "@") << row.key;
    // The buffer in memory holds Mac Roman, the registry UTF-8. The byte 0x8e is converted on
    // store and must be converted back on load.
    EXPECT_EQ(storedText("waveEditorAppPath"), "/opt/Wave Café/editor");
    EXPECT_EQ(storedInt("browserAuto_widthParameter"), 91);
    // The keys are of different types, so each is looked up both as a number and as text before it
    // counts as absent.
    for (const char* key : kNotWritten) {
        EXPECT_FALSE(storedInt(key).has_value()) << key;
        EXPECT_FALSE(storedText(key).has_value()) << key;
    }

    // Without this the members would still hold the values just stored, and the checks below would
    // pass even if the load did nothing.
    scribble();
    // scribble doesn't touch the search folders, so they are emptied separately.
    BOptions::searchDBFoldersCustom.clear();
    BOptions::GetFromRegistry(true);

    for (const IntRow& row : intRows())
        EXPECT_EQ(*row.member, valueFor(row)) << row.key;
    for (const BoolRow& row : boolRows())
        EXPECT_EQ(*row.member, !row.defaultValue) << row.key;
    for (const PathRow& row : paths)
        EXPECT_TRUE(row.member->IsEqual(posixPath(("/Samples/Stücke/" + row.key + ".wav").c_str()))) << row.key;
    for (int i = 0; i < BOptions::kNumAutomapTokens; ++i)
        EXPECT_EQ(BOptions::automapTokens[i], 100 + i);
    EXPECT_STREQ(BOptions::waveEditorAppPath, "/opt/Wave Caf\x8e/editor");
    EXPECT_EQ(BOptions::defInstAuthor, "Jürgen ☃");
    // The tune is stored in whole units: 1.05 needs about 844.67 above 2000 and is rounded to
    // 2845, which reads back as roughly 1.05002. The tolerance allows for that step; the volumes
    // below are powers of two and come back exactly.
    EXPECT_NEAR(BOptions::masterTune, 1.05f, 1e-4f);
    EXPECT_FLOAT_EQ(BOptions::masterVolume, 0.5f);
    EXPECT_FLOAT_EQ(BOptions::refToneVolume, 1.0f);
    EXPECT_FLOAT_EQ(BOptions::metronomeVolume, 2.0f);
    EXPECT_FLOAT_EQ(BOptions::pitchBendRange, 12.0f);
    EXPECT_EQ(BOptions::midiOutMode, 17);
    EXPECT_EQ(BOptions::numStreamingVoices, 48);
    EXPECT_EQ(BOptions::streamingBufferSizeSample, 1000);
    EXPECT_EQ(BOptions::streamingBufferSizeVoice, 2000);
    EXPECT_EQ(BOptions::browserAuto_widthParameter, 91);
    // The 33 set before the store doesn't return. After a load both widths hold the value of
    // "browserAuto_widthParameter".
    EXPECT_EQ(BOptions::browserAuto_widthHostParam, 91);
    ASSERT_EQ(BOptions::searchDBFoldersCustom.size(), 2u);
    EXPECT_TRUE(BOptions::searchDBFoldersCustom[1].IsEqual(posixPath("/Libs/B/")));
    // No separate CalcSearchDBFolders call is made here, so the load itself has to rebuild this
    // list from the custom folders.
    ASSERT_EQ(BOptions::searchDBFolders.size(), 2u);
    EXPECT_TRUE(BOptions::searchDBFolders[0].IsEqual(posixPath("/Libs/A/")));
}

TEST_F(BOptionsTest, LoadAndStoreLeaveUnwrittenKeysAlone)
{
    // The numbers differ from the defaults, so the checks after the load show that these keys do
    // reach their members even though a store leaves them out.
    const std::pair<const char*, int> stored[] = {{"dfdBlockSize", 4096}, {"crashDumpMode", 3},
                                                  {"disableMemMap", 1},   {"memoryUsageDebug", 1},
                                                  {"mxNoAutoDetect", 1},  {"multiProcessorSupport", 0}};
    for (const auto& [key, value] : stored)
        store(key, value);
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::dfdBlockSize, 4096);
    EXPECT_EQ(BOptions::crashDumpMode, 3);
    EXPECT_TRUE(BOptions::disableMemMap);
    EXPECT_TRUE(BOptions::memoryUsageDebug);
    // The members are moved away from the stored values on purpose. A store that wrote any of
    // these three keys would then change the registry and be caught below.
    BOptions::dfdBlockSize = 1;
    BOptions::crashDumpMode = 0;
    BOptions::disableMemMap = false;
    BOptions::PutToRegistry(true);
    for (const auto& [key, value] : stored)
        EXPECT_EQ(storedInt(key), value) << key;
    // Shows that the store did run: disableOVKM is written although it was not among the planted
    // keys.
    EXPECT_EQ(storedInt("disableOVKM"), 0);
}

TEST_F(BOptionsTest, KeyPrefixIsPutInFrontOfEveryKey)
{
    // Set after SetUp has cleared the prefix, and cleared again by the SetUp of the next test.
    BRegistry::SetText(BRegistry::regValNamePrefix, "pre_");
    store("pre_refTone", 100);
    // The prefix must also precede keys that are built from a number, not only the fixed names.
    store("pre_recentFileNameNr3", std::string(posixPath("/a/b.wav").ToNewStylePath().c_str()));
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::refTone, 100);
    EXPECT_TRUE(BOptions::recentFiles[3].IsEqual(posixPath("/a/b.wav")));
    BOptions::PutToRegistry(true);
    EXPECT_EQ(storedInt("pre_masterTempo"), 120000);
    // The bare name must stay absent, otherwise settings with different prefixes would share a
    // value.
    EXPECT_FALSE(storedInt("masterTempo").has_value());
}

TEST_F(BOptionsTest, LibraryListIsBuiltLastAndTornDownLast)
{
    // Static storage lets the hooks below work without captures. It also outlives one run of the
    // test, which is why the list is cleared before use.
    static std::vector<std::pair<char, bool>> calls;
    static int refToneSeen = 0;
    calls.clear();
    // Notes the member as the hook finds it. Seeing 70 proves that refTone had been loaded by the
    // time the library list was built.
    BLibRegistrationHook::s_pInitRegistration = [](bool flag) {
        calls.emplace_back('i', flag);
        refToneSeen = BOptions::refTone;
    };
    // Looks in the registry, not at the member, because the question is whether refTone had
    // already been written. A missing key shows as -1.
    BLibRegistrationHook::s_pDeInitRegistration = [](bool flag) {
        calls.emplace_back('d', flag);
        refToneSeen = storedInt("refTone").value_or(-1);
    };
    store("refTone", 70);
    BOptions::GetFromRegistry(false);
    EXPECT_EQ(refToneSeen, 70);
    BOptions::refTone = 71;
    BOptions::PutToRegistry(true);
    EXPECT_EQ(refToneSeen, 71);
    // Each hook ran exactly once, the first on load and the second on store, and each received the
    // flag that was passed to GetFromRegistry or PutToRegistry.
    EXPECT_EQ(calls, (std::vector<std::pair<char, bool>>{{'i', false}, {'d', true}}));
}
