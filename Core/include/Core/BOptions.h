#pragma once
// BOptions: every option of the sampler as a static member (folders and recently used files,
// memory, streaming and processor settings, audio, MIDI and tuning, editor and dialog defaults,
// window, panel and column sizes), with the folder, path and file-list helpers built on them.
// It has no instances. GetFromRegistry fills the members once at start from the application's
// preferences domain, PutToRegistry writes them back once at shut-down; in between every
// subsystem reads and changes the members directly.
//
// Threads: the load and the store run on the main thread while no other thread uses the options.
// The members are plain statics without locks: the engine, the audio thread and the panels read
// them without synchronisation, and only the main thread (panels, dialogs) and the engine's load
// and save commands (recentFiles) change them. The folder caches are filled by their first caller.

#include <cstddef>
#include <string>
#include <vector>

#include "Core/BFileName.h"

class BOptions {
public:
    BOptions() = delete;

    static constexpr std::size_t kTextBufferSize = 320;
    static constexpr int kNumLastBrowserPathFiles = 10;
    static constexpr int kNumLastBrowserPathFav = 32;
    static constexpr int kNumRecentFiles = 20;
    static constexpr int kNumAutomapTokens = 6;

    // Load and store (flag: build / tear down the list of installed libraries as well).
    static void GetFromRegistry(bool flag);
    static void PutToRegistry(bool flag);

    // Folders; results are copies of process-wide caches filled on first success.
    static BFileName GetUserDocPath();
    static BFileName GetAppDataPath();
    static BFileName GetSharedAppDataPath();
    static BFileName GetOVUserContentPath();
    static BFileName GetDefFilesBasePath();
    static BFileName GetPresetBasePath_Factory();
    static BFileName GetPresetBasePath_User();
    static BFileName GetDemoLibPath();
    static BFileName GetInstallDir();
    static void CalculateInstallDirForScript();

    static BFileName GetWaveEditorAppDir();
    static void SetWaveEditorAppDir(const BFileName& path);

    static float GetDefaultVolume();
    static int GetNumPhysRAMPagesAvailable();
    static bool ActivateStreamingOnLoad(int fileKind);
    // [main, engine commands] Moves name to the front of recentFiles.
    static void AddToRecentFiles(BFileName name);

    static void GetSearchDBFoldersCustom();
    static void PutSearchDBFoldersCustom();
    static void CalcSearchDBFolders();
    // Index of the first search folder holding path (by colon text prefix or by whole segments),
    // or -1.
    static int IsInSearchPath(const BFileName& path, bool byText);

    // Empties the file-name options and both folder lists.
    static void CleanUp();

    // Folders, histories and file lists.
    static inline char waveEditorAppPath[kTextBufferSize]{};
    static inline char installDir[kTextBufferSize]{};
    static inline char installDirForScript[kTextBufferSize]{};
    static inline BFileName lastLoadPath;
    static inline BFileName lastSavePath;
    static inline BFileName lastBrowserPathFiles[kNumLastBrowserPathFiles];
    static inline int idxLastBrowserPathFiles{};
    static inline int lockStateLastBrowserPathFiles{};
    static inline BFileName kcDestProgramPath;
    static inline BFileName kcDestSamplePath;
    static inline BFileName batchCollectSrcPath;
    static inline BFileName batchCollectDstPath;
    static inline bool batchCollectDoCompress{};
    static inline bool batchCollectMirrorFolders{};
    static inline BFileName lastBrowserPathFav[kNumLastBrowserPathFav];
    static inline BFileName lastMissingSamplesFolder;
    static inline bool t2PMiniView{};
    static inline BFileName t2pMiniViewLastLoadedPatch;
    static inline std::string defInstAuthor;
    static inline int automapTokens[kNumAutomapTokens]{};
    static inline BFileName automapTemplateFilename;
    static inline BFileName recentFiles[kNumRecentFiles];
    static inline int numRecentFiles{};
    static inline bool addSamplesToDB{};
    static inline std::vector<BFileName> searchDBFoldersCustom;
    static inline std::vector<BFileName> searchDBFolders;

    // Processors, memory, streaming and the memory server.
    static inline int numCPUs{};
    static inline int numCPUsUsed{};
    static inline int sampleMemoryBarrier{};
    static inline bool memoryExtensionAvailable{};
    static inline bool useMemoryExtension{};
    static inline bool mxMemoryExtension{};
    static inline bool mxAutoMode{};
    static inline int dfdBlockSize{};
    static inline bool overrideInstDFD{};
    static inline int overrideInstPreloadSize{};
    static inline int overloadVoiceKillMode{};
    static inline int numStreamingVoices{};
    static inline int streamingBufferSizeSample{};
    static inline int streamingBufferSizeVoice{};
    static inline bool disableOVKM{};
    static inline bool disableOSDiskCache{};
    static inline bool disableMemMap{};
    static inline bool loadSamplesInBackground{};
    static inline bool activateStreamingOnLoad_Tessora{};
    static inline bool activateStreamingOnLoad_Giga{};
    static inline bool activateStreamingOnLoad_Halion{};
    static inline bool activateStreamingOnLoad_Kettlor{};
    static inline bool activateStreamingOnLoad_AKAI{};
    static inline bool activateStreamingOnLoad_SF2{};
    static inline bool activateStreamingOnLoad_LM4{};
    static inline bool activateStreamingOnLoad_EXS{};

    // Audio, MIDI and tuning.
    static inline float masterTune = 1.0f; // a pitch ratio; 1 until the preferences are read
    static inline float masterVolume{};
    static inline float refToneVolume{};
    static inline float metronomeVolume{};
    static inline float pitchBendRange{};
    static inline int refTone{};
    static inline int masterTempo{};
    static inline int midiChannelAssignment{};
    static inline int midiOutMode{};
    static inline int interpQualityOffline{};
    static inline int kbOffsetOct{};
    static inline int kbForMIDIVelo{};
    static inline int pedalMode{};
    static inline int soloMode{};
    static inline int previewVolume{};
    static inline int defaultVolume{};
    static inline int numAutomatableParameters{};
    static inline bool midiClockOut{};
    static inline bool midiClockIn{};

    // Editor, mapping and dialog defaults.
    static inline int defMapBaseKey{};
    static inline int defMapFadeTime{};
    static inline int fontSize{};
    static inline int tabIdxInstProperties{};
    static inline int s_iDefaultColor{};
    static inline bool lockEditor{};
    static inline bool signalRebuildDB{};
    static inline bool signalResetAndRebuildDB{};
    static inline bool signalSyncDBCache{};
    static inline bool signalDBStartupMsg{};
    static inline int defaultRootKey{};
    static inline int defaultMinSliceDuration{};
    static inline int sliceDlgMappingBaseKey{};
    static inline int sliceDlgMeasureNom{};
    static inline int sliceDlgMeasureDenom{};
    static inline int sampleSearchFiles1Location{};
    static inline int sampleSearchFiles2Location{};
    static inline int sampleSearchFiles3Location{};
    static inline int saveDlgMode{};
    static inline int idxCurOptionPane{};
    static inline int mapEditMapMode{};
    static inline int flatViewBrowserFav{};
    static inline int quickloadHeight{};
    static inline int crashDumpMode{};
    static inline bool memoryUsageDebug{};
    static inline bool s_bSnapshotDeveloperMode{};
    static inline bool s_resourceAutoUpdate{};

    // Windows, panels and browser views.
    static inline int windowPos_X{};
    static inline int windowPos_Y{};
    static inline int mapPopupWidth_A{};
    static inline int mapPopupWidth_B{};
    static inline int mapPopupWidth_C{};
    static inline int mapPopupHeight_A{};
    static inline int mapPopupHeight_B{};
    static inline int mapPopupHeight_C{};
    static inline int samplePopupWidth_A{};
    static inline int samplePopupWidth_B{};
    static inline int samplePopupWidth_C{};
    static inline int samplePopupHeight_A{};
    static inline int samplePopupHeight_B{};
    static inline int samplePopupHeight_C{};
    static inline int lastViewSizeMapPopup{};
    static inline int lastViewSizeSamplePopup{};
    static inline int lastBrowserView{};
    static inline int lastBrowserView3SubItem{};
    static inline int lastBrowserView3SubSubItem_1{};
    static inline int lastBrowserView3SubSubItem_2{};
    static inline int browserAuto_widthHostParam{};
    static inline int browserAuto_widthParameter{};
    static inline int browserAuto_widthInst{};
    static inline int browserAuto_widthGroup{};
    static inline int browserViewFiles_Sep1PosY{};
    static inline int browserViewFiles_Sep2PosY{};
    static inline int browserViewLibs_Sep1PosY{};
    static inline int browserViewDB_Sep1PosY{};
    static inline int browserViewDB_Sep2PosY{};
    static inline int browserViewMonitor_Sep1PosY{};
    static inline int browserViewModules_Sep1PosY{};
    static inline int browserViewAuto_Sep1PosY{};
    static inline int widthFBColumn1{};
    static inline int widthFBColumn2{};
    static inline int widthFBColumn3{};
    static inline int widthFBColumn4{};
    static inline int widthGLColumn1{};
    static inline int widthGLColumn2{};
    static inline int widthZLColumn1{};
    static inline int widthZLColumn2{};
    static inline int widthZLColumn3{};
    static inline int widthZLColumn4{};
    static inline int widthMLColumn1{};
    static inline int widthMLColumn2{};
    static inline int widthMLColumn3{};
    static inline int widthVLColumn1{};
    static inline int widthVLColumn2{};
    static inline int widthVLColumn3{};
    static inline int widthVLColumn4{};
    static inline int widthVLColumn5{};
    static inline int widthVLColumn6{};

    // Plain switches, default true.
    static inline bool skipBypassedModules{};
    static inline bool showSampleNames{};
    static inline bool autoSelectGroups{};
    static inline bool showCrossfades{};
    static inline bool unwindAutomationIDs{};
    static inline bool reWriteWAV{};
    static inline bool showMappingOnMasterKB{};
    static inline bool onlyDrawSelectedGroupsInMapEditor{};
    static inline bool showSDII{};
    static inline bool autoFill{};
    static inline bool importPreV2ForceDFD{};
    static inline bool importMapBulkSamples{};
    static inline bool enableKnobDefaultClick{};
    static inline bool disableUndo{};
    static inline bool showNetworkDrivesInBrowser{};
    static inline bool addFilesToDB{};
    static inline bool showFilesBeforeFoldersInBrowser{};
    static inline bool showForeignFormatsInBrowser{};
    static inline bool autoCombineImportedSamples{};
    static inline bool doubleClickOnSampleCreatesInstrument{};
    static inline bool bypassFilterGiga{};
    static inline bool autoEnableFX{};
    static inline bool saveDlgAbsolutePaths{};
    static inline bool sliceDlgCreateEnv{};
    static inline bool sliceDlgSaveMIDI{};
    static inline bool sampleSearchFav{};
    static inline bool sampleSearchFiles1{};
    static inline bool sampleSearchFiles3{};
    static inline bool autoMoveRootKey{};
    static inline bool browserViewFiles_InfoVisible{};
    static inline bool browserViewDB_InfoVisible{};
    static inline bool browserViewModules_InfoVisible{};
    static inline bool browserViewLibs_InfoVisible{};
    static inline bool cloneNewGroup{};
    static inline bool mapEditAutoSelectGroups{};
    static inline bool keyFollow{};
    static inline bool showReplaceMultiDialog{};

    // Plain switches, default false.
    static inline bool localOff{};
    static inline bool useStdCC_7_10{};
    static inline bool useStdCC_120_123{};
    static inline bool keepT1MIDIChannel{};
    static inline bool quickloadLocked{};
    static inline bool browserViewLibs_AZSort{};
    static inline bool browserAutoPreviewEnabled{};
    static inline bool deleteKeyHack{};
    static inline bool syncToExtTempo{};
    static inline bool useKBForMIDI{};
    static inline bool useMetaRootKey{};
    static inline bool importLimitFNames31{};
    static inline bool importDistKeySW{};
    static inline bool importWriteAbsPaths{};
    static inline bool importSamplesAsAIF{};
    static inline bool usingLog2Zoom{};
    static inline bool useLargeBrowserFont{};
    static inline bool autoRefreshBrowser{};
    static inline bool playbackAutoScroll{};
    static inline bool showRemovableDrivesInBrowser{};
    static inline bool startWithStructureView{};
    static inline bool seekRemovableMedia{};
    static inline bool autoMuteNewInstrument{};
    static inline bool sliceDlgSetStartCtit{};
    static inline bool sliceDlgSetIntOnly{};
    static inline bool sampleSearchFiles2{};
    static inline bool sampleSearchManual{};
    static inline bool sampleSearchInteractive{};
    static inline bool searchScopeInitialized{};
    static inline bool latchMidiMode{};
    static inline bool enableTDBExport{};
};
