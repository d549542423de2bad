// Loading and storing the options: the table of option keys, their defaults, clamps and the
// values derived from them.

#include "Core/BOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "Core/BHeapMem.h"
#include "Core/BLibRegistrationHook.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Core/BRegistry.h"
#include "gp/Registry2.h"
#include "gp/StringEncoding.h"
#include "gp/SystemInfo.h"
#include "BOptionsStore.h"

namespace {

using namespace BOptionsStore;

// One row of the integer table. The member is a plain int pointer, so a row can point only at a
// static field of BOptions and no instance is needed to load or save. GetFromRegistry and
// PutToRegistry both walk the same rows, so adding a row makes an option load and save at once.
struct IntKey {
    const char* key;
    int* member;
    int defaultValue;
    int low;
    int high;
    // Decides whether low and high count. A flag is needed because 0 is a real bound in many rows,
    // so the bounds themselves cannot say that there is no clamp.
    bool clamped;
};

struct BoolKey {
    const char* key;
    bool* member;
    bool defaultValue;
    // False marks a key that is read but that PutToRegistry skips, as with "disableMemMap": a
    // value put into the store by other means takes effect, and saving the options does not create
    // or change it.
    bool written;
};

// Fills the bounds of an unclamped row; readIntKey does not look at them there.
constexpr int kNoClamp = 0;

// Builds a row whose stored value is taken over unchanged, whatever it is. Code using such an
// option cannot rely on a range.
IntKey plain(const char* key, int* member, int defaultValue)
{
    return {key, member, defaultValue, kNoClamp, kNoClamp, false};
}

// Builds a row whose value is limited to low..high, both included, when it is loaded. The limit is
// not applied on saving, so a member set out of range at run time is stored as it is and pulled
// back at the next load.
IntKey clamped(const char* key, int* member, int defaultValue, int low, int high)
{
    return {key, member, defaultValue, low, high, true};
}

using O = BOptions;

// Integer keys without a derivation, written back as they are.
const IntKey kIntKeys[] = {
    plain("lockStateLastBrowserPathFiles", &O::lockStateLastBrowserPathFiles, 0),
    plain("overrideInstPreloadSize", &O::overrideInstPreloadSize, 61440),
    clamped("overloadVoiceKillMode", &O::overloadVoiceKillMode, 0, 0, 3),
    clamped("refTone", &O::refTone, 69, 24, 120),
    clamped("masterTempo", &O::masterTempo, 120000, 20000, 400000),
    clamped("midiChannelAssignment", &O::midiChannelAssignment, 0, 0, 1),
    clamped("interpQualityOffline", &O::interpQualityOffline, 3, 0, 3),
    clamped("kbOffsetOct", &O::kbOffsetOct, 2, 0, 3),
    plain("kbForMIDIVelo", &O::kbForMIDIVelo, 100),
    plain("pedalMode", &O::pedalMode, 4),
    plain("soloMode", &O::soloMode, 0),
    plain("previewVolume", &O::previewVolume, 0),
    plain("defaultVolume", &O::defaultVolume, 600),
    plain("numAutomatableParameters", &O::numAutomatableParameters, 64),
    clamped("defMapBaseKey", &O::defMapBaseKey, 12, 0, 127),
    clamped("defMapFadeTime", &O::defMapFadeTime, 4000, 0, 20000),
    clamped("tabIdxInstProperties", &O::tabIdxInstProperties, 0, 0, 3),
    clamped("DefaultColor", &O::s_iDefaultColor, 9, 0, 15),
    plain("defaultRootKey", &O::defaultRootKey, 60),
    plain("defaultMinSliceDuration", &O::defaultMinSliceDuration, 50),
    plain("sliceDlgMappingBaseKey", &O::sliceDlgMappingBaseKey, 36),
    plain("sliceDlgMeasureNom", &O::sliceDlgMeasureNom, 4),
    plain("sliceDlgMeasureDenom", &O::sliceDlgMeasureDenom, 4),
    plain("sampleSearchFiles1Location", &O::sampleSearchFiles1Location, 0),
    plain("sampleSearchFiles2Location", &O::sampleSearchFiles2Location, 3),
    plain("sampleSearchFiles3Location", &O::sampleSearchFiles3Location, 4),
    plain("saveDlgMode", &O::saveDlgMode, 1),
    plain("idxCurOptionPane", &O::idxCurOptionPane, 1),
    plain("mapEditMapMode", &O::mapEditMapMode, 0),
    plain("flatViewBrowserFav", &O::flatViewBrowserFav, 0),
    plain("quickloadHeight", &O::quickloadHeight, 0),
    plain("windowPos_X", &O::windowPos_X, -100000),
    plain("windowPos_Y", &O::windowPos_Y, -100000),
    clamped("mapPopupWidth_A", &O::mapPopupWidth_A, 633, 619, 1600),
    clamped("mapPopupWidth_B", &O::mapPopupWidth_B, 800, 619, 1600),
    clamped("mapPopupWidth_C", &O::mapPopupWidth_C, 1024, 619, 1600),
    clamped("mapPopupHeight_A", &O::mapPopupHeight_A, 353, 353, 1200),
    clamped("mapPopupHeight_B", &O::mapPopupHeight_B, 600, 353, 1200),
    clamped("mapPopupHeight_C", &O::mapPopupHeight_C, 700, 353, 1200),
    clamped("samplePopupWidth_A", &O::samplePopupWidth_A, 619, 619, 1600),
    clamped("samplePopupWidth_B", &O::samplePopupWidth_B, 800, 619, 1600),
    clamped("samplePopupWidth_C", &O::samplePopupWidth_C, 1024, 619, 1600),
    clamped("samplePopupHeight_A", &O::samplePopupHeight_A, 364, 364, 1200),
    clamped("samplePopupHeight_B", &O::samplePopupHeight_B, 600, 364, 1200),
    clamped("samplePopupHeight_C", &O::samplePopupHeight_C, 700, 364, 1200),
    clamped("lastViewSizeMapPopup", &O::lastViewSizeMapPopup, 0, 0, 2),
    clamped("lastViewSizeSamplePopup", &O::lastViewSizeSamplePopup, 0, 0, 2),
    clamped("lastBrowserView", &O::lastBrowserView, 0, 0, 5),
    clamped("lastBrowserView3SubItem", &O::lastBrowserView3SubItem, 1, 0, 2),
    clamped("lastBrowserView3SubSubItem_1", &O::lastBrowserView3SubSubItem_1, 0, 0, 3),
    clamped("lastBrowserView3SubSubItem_2", &O::lastBrowserView3SubSubItem_2, 0, 0, 3),
    plain("browserAuto_widthInst", &O::browserAuto_widthInst, 70),
    plain("browserAuto_widthGroup", &O::browserAuto_widthGroup, 70),
    plain("browserViewFiles_Sep1PosY", &O::browserViewFiles_Sep1PosY, 50),
    plain("browserViewFiles_Sep2PosY", &O::browserViewFiles_Sep2PosY, 80),
    plain("browserViewLibs_Sep1PosY", &O::browserViewLibs_Sep1PosY, 84),
    plain("browserViewDB_Sep1PosY", &O::browserViewDB_Sep1PosY, 50),
    plain("browserViewDB_Sep2PosY", &O::browserViewDB_Sep2PosY, 80),
    plain("browserViewMonitor_Sep1PosY", &O::browserViewMonitor_Sep1PosY, 80),
    plain("browserViewModules_Sep1PosY", &O::browserViewModules_Sep1PosY, 60),
    plain("browserViewAuto_Sep1PosY", &O::browserViewAuto_Sep1PosY, 80),
    plain("widthFBColumn1", &O::widthFBColumn1, 93),
    plain("widthFBColumn2", &O::widthFBColumn2, 52),
    plain("widthFBColumn3", &O::widthFBColumn3, 36),
    plain("widthFBColumn4", &O::widthFBColumn4, 36),
    plain("widthGLColumn1", &O::widthGLColumn1, 113),
    plain("widthGLColumn2", &O::widthGLColumn2, 52),
    plain("widthZLColumn1", &O::widthZLColumn1, 95),
    plain("widthZLColumn2", &O::widthZLColumn2, 36),
    plain("widthZLColumn3", &O::widthZLColumn3, 36),
    plain("widthZLColumn4", &O::widthZLColumn4, 36),
    plain("widthMLColumn1", &O::widthMLColumn1, 100),
    plain("widthMLColumn2", &O::widthMLColumn2, 50),
    plain("widthMLColumn3", &O::widthMLColumn3, 40),
    plain("widthVLColumn1", &O::widthVLColumn1, 80),
    plain("widthVLColumn2", &O::widthVLColumn2, 40),
    plain("widthVLColumn3", &O::widthVLColumn3, 40),
    plain("widthVLColumn4", &O::widthVLColumn4, 40),
    plain("widthVLColumn5", &O::widthVLColumn5, 40),
    plain("widthVLColumn6", &O::widthVLColumn6, 40),
};

// Boolean keys without a derivation.
const BoolKey kBoolKeys[] = {
    {"batchCollectDoCompress", &O::batchCollectDoCompress, true, true},
    {"batchCollectMirrorFolders", &O::batchCollectMirrorFolders, true, true},
    {"t2PMiniView", &O::t2PMiniView, false, true},
    {"mxAutoMode", &O::mxAutoMode, true, true},
    {"overrideInstDFD", &O::overrideInstDFD, false, true},
    {"disableOSDiskCache", &O::disableOSDiskCache, false, false},
    {"disableMemMap", &O::disableMemMap, false, false},
    {"loadSamplesInBackground", &O::loadSamplesInBackground, true, true},
    {"activateDFDOnLoad_Tessora", &O::activateStreamingOnLoad_Tessora, true, true},
    {"activateDFDOnLoad_Giga", &O::activateStreamingOnLoad_Giga, true, true},
    {"activateDFDOnLoad_Halion", &O::activateStreamingOnLoad_Halion, true, true},
    {"activateDFDOnLoad_Kettlor", &O::activateStreamingOnLoad_Kettlor, false, true},
    {"activateDFDOnLoad_AKAI", &O::activateStreamingOnLoad_AKAI, false, true},
    {"activateDFDOnLoad_SF2", &O::activateStreamingOnLoad_SF2, false, true},
    {"activateDFDOnLoad_LM4", &O::activateStreamingOnLoad_LM4, false, true},
    {"activateDFDOnLoad_EXS", &O::activateStreamingOnLoad_EXS, false, true},
    {"midiClockOut", &O::midiClockOut, false, true},
    {"memoryUsageDebug", &O::memoryUsageDebug, false, false},
    {"SnapshotDeveloperMode", &O::s_bSnapshotDeveloperMode, false, false},
    {"enableResourceAutoUpdate", &O::s_resourceAutoUpdate, true, true},

    {"skipBypassedModules", &O::skipBypassedModules, true, true},
    {"showSampleNames", &O::showSampleNames, true, true},
    {"autoSelectGroups", &O::autoSelectGroups, true, true},
    {"showCrossfades", &O::showCrossfades, true, true},
    {"unwindAutomationIDs", &O::unwindAutomationIDs, true, true},
    {"reWriteWAV", &O::reWriteWAV, true, true},
    {"showMappingOnMasterKB", &O::showMappingOnMasterKB, true, true},
    {"onlyDrawSelectedGroupsInMapEditor", &O::onlyDrawSelectedGroupsInMapEditor, true, true},
    {"showSDII", &O::showSDII, true, true},
    {"autoFill", &O::autoFill, true, true},
    {"importPreV2ForceDFD_X", &O::importPreV2ForceDFD, true, true},
    {"importMapBulkSamples", &O::importMapBulkSamples, true, true},
    {"enableDefaultClick", &O::enableKnobDefaultClick, true, true},
    {"disableUndo", &O::disableUndo, true, true},
    {"showNetworkDrivesInBrowser", &O::showNetworkDrivesInBrowser, true, true},
    {"addFilesToDB", &O::addFilesToDB, true, true},
    {"showFilesBeforeFoldersInBrowser", &O::showFilesBeforeFoldersInBrowser, true, true},
    {"showForeignFormatsInBrowser", &O::showForeignFormatsInBrowser, true, true},
    {"autoCombineImportedSamples", &O::autoCombineImportedSamples, true, true},
    {"doubleClickOnSampleCreatesInstrument", &O::doubleClickOnSampleCreatesInstrument, true, true},
    {"bypassFilterGiga", &O::bypassFilterGiga, true, true},
    {"autoEnableFX", &O::autoEnableFX, true, true},
    {"saveDlgAbsolutePaths", &O::saveDlgAbsolutePaths, true, true},
    {"sliceDlgCreateEnv", &O::sliceDlgCreateEnv, true, true},
    {"sliceDlgSaveMIDI", &O::sliceDlgSaveMIDI, true, true},
    {"sampleSearchFav", &O::sampleSearchFav, true, true},
    {"sampleSearchFiles1", &O::sampleSearchFiles1, true, true},
    {"sampleSearchFiles3", &O::sampleSearchFiles3, true, true},
    {"autoMoveRootKey", &O::autoMoveRootKey, true, true},
    {"browserViewFiles_InfoVisible", &O::browserViewFiles_InfoVisible, true, true},
    {"browserViewDB_InfoVisible", &O::browserViewDB_InfoVisible, true, true},
    {"browserViewModules_InfoVisible", &O::browserViewModules_InfoVisible, true, true},
    {"browserViewLibs_InfoVisible", &O::browserViewLibs_InfoVisible, true, true},
    {"cloneNewGroup", &O::cloneNewGroup, true, true},
    {"mapEditAutoSelectGroups", &O::mapEditAutoSelectGroups, true, true},
    {"keyFollow", &O::keyFollow, true, true},
    {"showReplaceMultiDialog", &O::showReplaceMultiDialog, true, true},

    {"localOff", &O::localOff, false, true},
    {"useStdCC_7_10", &O::useStdCC_7_10, false, true},
    {"useStdCC_120_123", &O::useStdCC_120_123, false, true},
    {"keepT1MIDIChannel", &O::keepT1MIDIChannel, false, true},
    {"quickloadLocked", &O::quickloadLocked, false, true},
    {"browserLibsAZSort", &O::browserViewLibs_AZSort, false, true},
    {"browserAutoPreviewEnabled", &O::browserAutoPreviewEnabled, false, true},
    {"deleteKeyHack", &O::deleteKeyHack, false, true},
    {"syncToExtTempo", &O::syncToExtTempo, false, true},
    {"useKBForMIDI", &O::useKBForMIDI, false, true},
    {"useMetaRootKey", &O::useMetaRootKey, false, true},
    {"importLimitFNames31", &O::importLimitFNames31, false, true},
    {"importDistKeySW", &O::importDistKeySW, false, true},
    {"importWriteAbsPaths", &O::importWriteAbsPaths, false, true},
    {"importSamplesAsAIF", &O::importSamplesAsAIF, false, true},
    {"useLog2Zoom", &O::usingLog2Zoom, false, true},
    {"useLargeBrowserFont", &O::useLargeBrowserFont, false, true},
    {"autoRefreshBrowserX", &O::autoRefreshBrowser, false, true},
    {"playbackAutoScroll", &O::playbackAutoScroll, false, true},
    {"showRemovableDrivesInBrowser", &O::showRemovableDrivesInBrowser, false, true},
    {"startWithStructureView", &O::startWithStructureView, false, true},
    {"seekRemovableMedia", &O::seekRemovableMedia, false, true},
    {"autoMuteNewInstrument", &O::autoMuteNewInstrument, false, true},
    {"sliceDlgSetStartCtit", &O::sliceDlgSetStartCtit, false, true},
    {"sliceDlgSetIntOnly", &O::sliceDlgSetIntOnly, false, true},
    {"sampleSearchFiles2", &O::sampleSearchFiles2, false, true},
    {"sampleSearchManual", &O::sampleSearchManual, false, true},
    {"sampleSearchInteractive", &O::sampleSearchInteractive, false, true},
    {"searchScopeInitializedX", &O::searchScopeInitialized, false, true},
    {"latchMidiMode", &O::latchMidiMode, false, true},
    {"enableTDBExport", &O::enableTDBExport, false, true},
};

// Single file names, in the order of the key table.
struct PathKey {
    // The key is the persisted name and may differ from the member, as "autoMappingFN" does from
    // automapTemplateFilename. Renaming a member is harmless, but changing a key string loses the
    // value stored under the old one.
    const char* key;
    BFileName* member;
};

// Loaded and saved by the same walk in both directions. The numbered path lists are handled by
// separate loops, since their keys are built from an index.
const PathKey kPathKeys[] = {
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

// The numbered key formats are shared by loading and saving, and their padding is part of the
// stored name. Index 7 gives "lastBrowserPathFiles_007" here, "lastBrowserPathFav_07" with two
// digits and "automapToken7" without padding. A changed width would make existing entries
// unreachable.
constexpr const char* kLastBrowserPathFilesFormat = "lastBrowserPathFiles_%03d";
constexpr const char* kLastBrowserPathFavFormat = "lastBrowserPathFav_%02d";
constexpr const char* kAutomapTokenFormat = "automapToken%d";
constexpr const char* kRecentFileFormat = "recentFileNameNr%d";

// Scaled keys: a gain or ratio stored as an integer (cents, centibels, semitones).
constexpr int kMasterTuneNeutral = 2000;   // stored value of the ratio 1
// 12000 units per octave make 1000 per semitone. A stored 3000 is 1000 above neutral and loads as
// 2^(1/12), about 1.0595. Since saving limits the distance to 2000 units, the values written span
// 0 to 4000, two semitones either way.
constexpr double kMasterTuneScale = 12000; // stored units per octave
constexpr int kVolumeNeutral = 3600;       // stored value of the gain 1
// With 600 units per doubling, a stored 4200 is gain 2 and 3000 is gain 0.5. Saving limits the
// distance to 3600 units, so the written range 0 to 7200 covers gains from 1/64 to 64.
constexpr double kVolumeScale = 600;       // stored units per doubling
// Serves both as the default on loading and as the fallback on saving for the reference tone and
// metronome volumes: 2^((2400 - 3600) / 600) = 2^-2.
constexpr int kAuxVolumeDefault = 2400;    // gain 0.25

int clampInt(int v, int low, int high)
{
    // Both bounds are allowed values, and low must not exceed high. For masterTempo with
    // 20000..400000, a stored 500000 becomes 400000 and a stored 0 becomes 20000.
    return v < low ? low : (v > high ? high : v);
}

// ln in single precision, the rest in double, as the stored values were always computed.
double log2Single(float x)
{
    // The float argument picks the single precision overload of std::log. Widening x first would
    // change the last digits and could tip a value near a half to the neighbouring stored integer.
    // Zero yields minus infinity and a negative x yields NaN; gainToStored deals with both.
    return static_cast<double>(std::log(x)) / std::log(2.0);
}

// Nearest integer, halves away from zero; the argument must lie within the int range.
int roundAway(double x)
{
    // The cast cuts towards zero, so the half is added with the sign of x: 2.5 becomes 3 and -2.5
    // becomes -3. Adding 0.5 to both signs would turn -2.5 into -2.
    return static_cast<int>(x > 0 ? x + 0.5 : x - 0.5);
}

// Inverse of gainToStored for values inside its range: 2^((v - neutral) / scale). The difference
// is taken in double, so an extreme stored integer cannot overflow the subtraction. The result is
// not limited here.
float gainFromStored(int v, int neutral, double scale)
{
    return static_cast<float>(std::exp2((static_cast<double>(v) - neutral) / scale));
}

// round(scale * log2(gain)) limited to +-neutral, then offset by neutral. A gain of zero is the
// lower limit; a value without a logarithm (negative, NaN) stores fallback instead of an
// undefined conversion.
int gainToStored(float gain, int neutral, double scale, int fallback)
{
    // Gain 0.25 with the volume constants gives 600 * -2 = -1200 units, which ends up as 2400
    // after the offset of 3600.
    double units = scale * log2Single(gain);
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand it
    // through to the integer conversion.
    if (std::isnan(units))
        return fallback;
    // Also turns the infinities into finite limits: gain 0 arrives as minus infinity and is stored
    // as 0, an infinite gain is stored as twice neutral. After this the value is within the int
    // range, as roundAway requires.
    units = std::clamp(units, -static_cast<double>(neutral), static_cast<double>(neutral));
    return roundAway(units) + neutral;
}

// The integer part of x + 0.5 as the pitch bend range was always stored (no clamp), saturated to
// the int range, since the plain conversion is undefined outside it.
int truncToStored(double x, int fallback)
{
    // NaN fails both range comparisons below, so it has to be caught separately.
    if (std::isnan(x))
        return fallback;
    // The int limits are exactly representable in double, so these two tests leave only values
    // whose conversion is defined.
    if (x >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (x <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // Cuts towards zero; the rounding half is already part of x, added by the caller.
    return static_cast<int>(x);
}

// Copies into a fixed BOptions buffer. A null text counts as empty, and a longer text is cut to
// kTextBufferSize - 1 characters.
void copyText(char (&buffer)[BOptions::kTextBufferSize], const char* text)
{
    std::strncpy(buffer, text ? text : "", BOptions::kTextBufferSize - 1);
    // strncpy writes no terminator when the source fills the whole count, so the last byte is set
    // explicitly.
    buffer[BOptions::kTextBufferSize - 1] = '\0';
}

std::uint64_t physicalMemoryBytes()
{
    // Both factors are widened before multiplying. 1048576 pages of 4096 bytes are exactly 2^32,
    // which would wrap to 0 in 32 bits.
    return static_cast<std::uint64_t>(BHeapMem::numPagesPhysMem) *
           static_cast<std::uint64_t>(BHeapMem::physMemPageSize);
}

// Default for sampleMemoryBarrier, counted in memory pages rather than bytes. The amount grows in
// steps with the physical memory.
int defaultSampleMemoryBarrier()
{
    constexpr std::uint64_t MiB = 1024ull * 1024;
    constexpr std::uint64_t GiB = 1024 * MiB;
    const std::uint64_t physical = physicalMemoryBytes();
    // Holds for machines below 1.5 GiB, where none of the conditions below applies.
    std::uint64_t kept = 256 * MiB;
    // The thresholds must be tested from the largest down, because the first match wins. 8 GiB
    // takes this branch: 1792 MiB in pages of 4096 bytes are 458752 pages.
    if (physical >= 6 * GiB)
        kept = 1792 * MiB;
    else if (physical >= 4 * GiB)
        kept = 1536 * MiB;
    else if (physical >= 3 * GiB)
        kept = 1280 * MiB;
    else if (physical >= 2 * GiB)
        kept = 768 * MiB;
    else if (physical >= 3 * GiB / 2)
        kept = 512 * MiB;
    // Read separately because a zero page size would otherwise be a division by zero.
    const std::uint64_t pageSize = static_cast<std::uint64_t>(BHeapMem::physMemPageSize);
    // Before the heap has measured the machine there is no page size to count in.
    return pageSize == 0 ? 0 : static_cast<int>(kept / pageSize);
}

// Step 1 of the load: the installation folder from the system-wide value "InstallDir".
void readInstallDir()
{
    OV::GP::Registry2::tKey key;
    const std::string domain = std::string("com.orvane.") + BRegistry::defaultRegKey;
    // If the key cannot be opened, installDir keeps its previous content and the script form of
    // the path is not recalculated.
    if (!key.open(domain, 0x81))
        return;
    std::string value;
    // An opened key without the value empties installDir, unlike a key that fails to open. In both
    // of these cases the script path is recalculated afterwards, so it follows the new content.
    if (key.getValueString("InstallDir", value))
        copyText(BOptions::installDir, OV::GP::wstrToUTF8(value).c_str());
    else
        BOptions::installDir[0] = '\0';
    BOptions::CalculateInstallDirForScript();
}

// Loads one row: the stored value or the row's default, then the clamp if the row has one. The
// member is assigned once, with the final value.
void readIntKey(const IntKey& k)
{
    int v = readInt(keyName(k.key), k.defaultValue);
    if (k.clamped)
        v = clampInt(v, k.low, k.high);
    *k.member = v;
}

} // namespace

// Loads the options into the static members. The order matters in several places: some later steps
// overwrite what an earlier one has read. The flag has no influence on the values and is only
// passed to the registration hook at the end.
void BOptions::GetFromRegistry(bool flag)
{
    readInstallDir();

    // Folders, histories and file lists. The single old history value is read before the ten
    // entries, so that a missing index can move it into entry 0.
    BFileName oldLastBrowserPath;
    // Goes into a local because this unnumbered key is merely a source for the numbered list;
    // PutToRegistry does not write it.
    readPath(keyName("lastBrowserPathFiles"), oldLastBrowserPath);
    {
        std::string text;
        readString(keyName("waveEditorAppPath"), "", text);
        copyText(waveEditorAppPath, BUnicodeToASCII(text.c_str()).c_str());
    }
    for (const PathKey& k : kPathKeys)
        readPath(keyName(k.key), *k.member);
    for (int i = 0; i < kNumLastBrowserPathFiles; ++i)
        readPath(numberedKey(kLastBrowserPathFilesFormat, i), lastBrowserPathFiles[i]);
    // A missing index marks a store from before the numbered list. This has to follow the loop
    // above, which would otherwise overwrite entry 0 again. PutToRegistry writes the index, so
    // after a save the old value is no longer consulted.
    if (!readInt(keyName("idxLastBrowserPathFiles"), 0, idxLastBrowserPathFiles))
        lastBrowserPathFiles[0] = oldLastBrowserPath;
    for (int i = 0; i < kNumLastBrowserPathFav; ++i)
        readPath(numberedKey(kLastBrowserPathFavFormat, i), lastBrowserPathFav[i]);
    readString(keyName("defInstAuthor"), "Tessora", defInstAuthor);
    for (int i = 0; i < kNumAutomapTokens; ++i)
        automapTokens[i] = readInt(numberedKey(kAutomapTokenFormat, i), 0);
    for (int i = 0; i < kNumRecentFiles; ++i)
        readPath(numberedKey(kRecentFileFormat, i), recentFiles[i]);
    // Keeps a stored count from exceeding the recentFiles array.
    numRecentFiles = std::min(readInt(keyName("recentFileCount"), 0), kNumRecentFiles);
    addSamplesToDB = readBool(keyName("dbSearchSamples"), false);
    GetSearchDBFoldersCustom();
    CalcSearchDBFolders();

    // Processors, memory, streaming.
    const int units = static_cast<int>(OV::GP::SystemInfo::s_uNumberOfProcessingUnits);
    const bool multiProcessorSupport = readBool(keyName("multiProcessorSupport"), true);
    // The older on/off key only supplies the default: all units when on or missing, one when off.
    // An existing "numCPUs" takes precedence.
    numCPUs = readInt(keyName("numCPUs"), multiProcessorSupport ? units : 1);
    if (numCPUs <= 0)
        numCPUs = units;
    // The requested number stays in numCPUs, which is what gets saved, while the limited one is
    // kept apart. A stored 8 on a machine with 4 units gives numCPUsUsed 4, and a stored 32 on 24
    // units gives 16.
    numCPUsUsed = std::min({numCPUs, units, 16});
    // The default depends on the page figures in BHeapMem, so those should be measured before the
    // options are loaded. The next save stores the result, and from then on the stored number is
    // used instead of a new calculation.
    sampleMemoryBarrier = readInt(keyName("sampleMemoryBarrier"), defaultSampleMemoryBarrier());
    constexpr std::uint64_t k4GiB = 4ull * 1024 * 1024 * 1024;
    // "mxNoAutoDetect" makes the extension available regardless of the memory size; otherwise at
    // least 4 GiB is needed, with exactly 4 GiB being enough.
    memoryExtensionAvailable = readBool(keyName("mxNoAutoDetect"), false) || physicalMemoryBytes() >= k4GiB;
    // The stored wish counts only where the extension is available. The member holds the combined
    // result, and this is also what PutToRegistry writes back.
    mxMemoryExtension = readBool(keyName("mxMemoryExtension"), false) && memoryExtensionAvailable;
    useMemoryExtension = mxMemoryExtension;
    // Read here but not written by PutToRegistry, so 307200 applies unless the key is already in
    // the store.
    dfdBlockSize = readInt(keyName("dfdBlockSize"), 307200);
    numStreamingVoices = readInt(keyName("numVoicesDFD"), 32);
    streamingBufferSizeSample = readInt(keyName("bufferSizeDFD"), 196608);
    streamingBufferSizeVoice = readInt(keyName("bufferSizeVoiceDFD"), 0);
    // A voice buffer size of 0, stored or missing, means the three streaming values are replaced
    // as a set. This discards what was just read: a stored voice count of 48 becomes 64. Saving
    // then writes 393216, so the next load keeps the stored values.
    if (streamingBufferSizeVoice == 0) {
        streamingBufferSizeSample = 196608;
        streamingBufferSizeVoice = 393216;
        numStreamingVoices = 64;
    }
    // The default true is what detects a missing key; the reset further down turns it into false.
    disableOVKM = readBool(keyName("disableOVKM"), true);

    // Audio, MIDI and tuning.
    masterTune = gainFromStored(readInt(keyName("masterTune"), kMasterTuneNeutral), kMasterTuneNeutral,
                                kMasterTuneScale);
    masterVolume = gainFromStored(readInt(keyName("masterVolume"), kVolumeNeutral), kVolumeNeutral, kVolumeScale);
    refToneVolume = gainFromStored(readInt(keyName("refToneVolume"), kAuxVolumeDefault), kVolumeNeutral,
                                   kVolumeScale);
    metronomeVolume = gainFromStored(readInt(keyName("metronomeVolume"), kAuxVolumeDefault), kVolumeNeutral,
                                     kVolumeScale);
    // Stored in semitones, held in octaves: the default 2 becomes 2/12, about 0.1667.
    pitchBendRange = static_cast<float>(readInt(keyName("pitchBendRange"), 2)) / 12.0f;
    // Keeps the low five bits, giving 0 to 31 even for a negative or oversized stored value; 33
    // becomes 1.
    midiOutMode = readInt(keyName("midiOutMode"), 1) & 0x1f;
    midiClockIn = readBool(keyName("midiClockIn"), false);

    // Has to run before the one-shot reset below, which overwrites overloadVoiceKillMode from this
    // table.
    for (const IntKey& k : kIntKeys)
        readIntKey(k);
    for (const BoolKey& k : kBoolKeys)
        *k.member = readBool(keyName(k.key), k.defaultValue);
    // Loaded only; PutToRegistry has no write for this key.
    crashDumpMode = readInt(keyName("crashDumpMode"), 0);
    lockEditor = readBool(keyName("lockEditor"), false);

    // Values that are derived rather than stored.
    fontSize = 0;
    // The signals are requests for the running session, so each load starts with them cleared.
    signalRebuildDB = false;
    signalResetAndRebuildDB = false;
    signalSyncDBCache = false;
    signalDBStartupMsg = false;
    // Both widths come from the same key and are therefore equal after a load, 70 if nothing is
    // stored.
    browserAuto_widthHostParam = readInt(keyName("browserAuto_widthParameter"), 70);
    browserAuto_widthParameter = readInt(keyName("browserAuto_widthParameter"), 70);

    // One-shot reset: an older domain without "disableOVKM" loads the kill mode as 0 once.
    if (disableOVKM) {
        // Clearing the flag makes the next save write false, so later loads skip this block and
        // keep the stored kill mode.
        disableOVKM = false;
        overloadVoiceKillMode = 0;
    }

    // The hook is optional and runs last, when the option members have their final values.
    if (BLibRegistrationHook::s_pInitRegistration)
        BLibRegistrationHook::s_pInitRegistration(flag);
}

// Mirror of GetFromRegistry for the keys that are saved. Derived values such as numCPUsUsed and
// useMemoryExtension are left out, since a load works them out again. The flag only reaches the
// registration hook.
void BOptions::PutToRegistry(bool flag)
{
    // Written ahead of everything else; the table loop further down leaves this member out so that
    // it is not written a second time.
    writeBool(keyName("searchScopeInitializedX"), searchScopeInitialized);

    writeString(keyName("waveEditorAppPath"),
                OV::GP::StringEncoding(waveEditorAppPath, OV::GP::StringEncoding::eMacRoman));
    for (const PathKey& k : kPathKeys)
        writePath(keyName(k.key), *k.member);
    for (int i = 0; i < kNumLastBrowserPathFiles; ++i)
        writePath(numberedKey(kLastBrowserPathFilesFormat, i), lastBrowserPathFiles[i]);
    // Its presence tells the next load that the numbered list is valid, so entry 0 is not replaced
    // by the old single path.
    writeInt(keyName("idxLastBrowserPathFiles"), idxLastBrowserPathFiles);
    for (int i = 0; i < kNumLastBrowserPathFav; ++i)
        writePath(numberedKey(kLastBrowserPathFavFormat, i), lastBrowserPathFav[i]);
    writeString(keyName("defInstAuthor"), defInstAuthor);
    for (int i = 0; i < kNumAutomapTokens; ++i)
        writeInt(numberedKey(kAutomapTokenFormat, i), automapTokens[i]);
    for (int i = 0; i < kNumRecentFiles; ++i)
        writePath(numberedKey(kRecentFileFormat, i), recentFiles[i]);
    writeInt(keyName("recentFileCount"), numRecentFiles);
    writeBool(keyName("dbSearchSamples"), addSamplesToDB);
    PutSearchDBFoldersCustom();

    writeInt(keyName("numCPUs"), numCPUs);
    writeInt(keyName("sampleMemoryBarrier"), sampleMemoryBarrier);
    writeBool(keyName("mxMemoryExtension"), mxMemoryExtension);
    writeInt(keyName("numVoicesDFD"), numStreamingVoices);
    writeInt(keyName("bufferSizeDFD"), streamingBufferSizeSample);
    writeInt(keyName("bufferSizeVoiceDFD"), streamingBufferSizeVoice);
    writeBool(keyName("disableOVKM"), disableOVKM);

    // An undefined ratio such as NaN is stored as neutral, which loads as 1.
    writeInt(keyName("masterTune"), gainToStored(masterTune, kMasterTuneNeutral, kMasterTuneScale, kMasterTuneNeutral));
    writeInt(keyName("masterVolume"), gainToStored(masterVolume, kVolumeNeutral, kVolumeScale, kVolumeNeutral));
    // Neutral stays 3600 because the scale is the same as for the master volume; only the fallback
    // differs, so an unusable gain returns as 0.25.
    writeInt(keyName("refToneVolume"), gainToStored(refToneVolume, kVolumeNeutral, kVolumeScale, kAuxVolumeDefault));
    writeInt(keyName("metronomeVolume"),
             gainToStored(metronomeVolume, kVolumeNeutral, kVolumeScale, kAuxVolumeDefault));
    // Converts octaves back to semitones. The half absorbs float error: 5/12 in single precision
    // times 12 is just below 5, and plain truncation would store 4. NaN is stored as the default
    // 2.
    writeInt(keyName("pitchBendRange"), truncToStored(static_cast<double>(pitchBendRange) * 12 + 0.5, 2));
    writeInt(keyName("midiOutMode"), midiOutMode);
    writeBool(keyName("midiClockIn"), midiClockIn);

    for (const IntKey& k : kIntKeys)
        writeInt(keyName(k.key), *k.member);
    // Skips the read-only rows and searchScopeInitialized, which is recognised by its address
    // rather than by its key.
    for (const BoolKey& k : kBoolKeys)
        if (k.written && k.member != &searchScopeInitialized)
            writeBool(keyName(k.key), *k.member);
    writeBool(keyName("lockEditor"), lockEditor);
    // Written twice, host value first, so the stored value is browserAuto_widthParameter.
    writeInt(keyName("browserAuto_widthParameter"), browserAuto_widthHostParam);
    writeInt(keyName("browserAuto_widthParameter"), browserAuto_widthParameter);

    // Called after the last write, so the options are already handed to the store when the hook
    // runs.
    if (BLibRegistrationHook::s_pDeInitRegistration)
        BLibRegistrationHook::s_pDeInitRegistration(flag);
}
