#pragma once
// The patch savers behind BEngine::SavePatch: one object per save, in one of the three save
// modes (patch only, patch with its samples copied beside it, one monolith container holding
// patch and samples). The creator fills the request, calls DoSave once and deletes the saver;
// the destructor of a saver with samples takes back what a declined or failed save wrote.
// Everything runs on the thread of the save command; the engine is suspended (and resumed by
// the destructor) while samples are rewritten or packed.

#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Serialization/SaveSettings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BPatchHeaderV42;
class BProgram;
class BZone;
class BSample;
struct BParFXIRC;
class ZoneOwners;

namespace OV::GP {
class Stream;
}

// One distinct sample file of a save with samples and the zones that play it.
struct BEngine::SaveSample {
    std::vector<BZone*> zones;
    BFileName sourceFile;        // the zone sample's file
    BFileName predeterminedTarget; // from the sample target map; may be empty
    BFileName writtenFile;       // empty until written or copied
};

class BEngine::PatchSaver {
public:
    explicit PatchSaver(BEngine* engine);
    virtual ~PatchSaver();
    PatchSaver(const PatchSaver&) = delete;
    PatchSaver& operator=(const PatchSaver&) = delete;

    // True when the save must not happen (declined is then set).
    virtual bool CheckAndAskUserAbort();
    // 0 to go on writing the patch; anything else stops the save.
    virtual int DoSaveSamples() { return 0; }
    // 0 saved, or nothing saved because the user declined; -1 failed.
    virtual int DoSave();
    // 0 packed, -1 failed.
    virtual int DoSaveMonolith(const BFileName& patchFile, BPatchHeaderV42& header);

    // ---- the request, filled by the creator before DoSave ----
    std::int32_t slot = -1;          // -1 saves the multi
    std::int32_t groupIndex = -1;    // >= 0: a group file
    BFileName targetFile;
    BFileName sampleFolder;          // replaced by the write context's reference path
    std::int32_t saveMode = SaveSettings::ePatchOnly;
    bool absoluteSamplePaths = false;
    bool withoutProgressDialog = false;
    std::int32_t instrumentIndex = -1;
    bool compressedSamples = false;
    bool predeterminedTargets = false;
    const SampleTargetMap* sampleTargetMap = nullptr;
    bool multi = false;
    std::int32_t firstSlot = 0;
    std::int32_t endSlot = 0;
    std::int32_t pathMode = 0;
    BString nameSuffix;              // "~tmp__" for monolith saves
    std::uint32_t typeCode = 0;
    std::uint32_t fileKind = 0x7FFF; // 0 multi, 1 instrument, 2 bank, 4 group
    BEngine* engine = nullptr;
    bool declined = false;
    OV::GP::Stream* outputStream = nullptr; // when set, the container goes here instead of the file
    bool bankFlag = false;
};

class BEngine::PatchSaverWithSamples : public BEngine::PatchSaver {
public:
    explicit PatchSaverWithSamples(BEngine* engine);
    ~PatchSaverWithSamples() override;

    int DoSaveSamples() override;
    virtual bool CheckTooBigForMonolith();

    void CollectFilesToSave();
    void CreateSubFoldersBeforeSave();
    // 0 done, 1 a file missing or not written, 2 cancelled.
    int DoReWriteSamples();
    // [control] The first call suspends the whole engine (voices killed) and turns the user
    // interface's timer events off; the destructor undoes both, whatever happened in between.
    void SuspendEngineForSamples();
    // [control, engine suspended] Points every zone at `file` (the pool's clear and load, the
    // sample's analysis marks carried over; the file's time stamp kept unless `monolith`). On a
    // failed load the zones go back to `fallback`; false then.
    bool PointZonesAt(const std::vector<BZone*>& zones, const BFileName& file, const BFileName& fallback,
                      bool monolith);

    std::vector<SaveSample> samples;
    std::vector<BParFXIRC*> impulseResponses;
    std::vector<BProgram*> wallpapers;
    bool engineSuspended = false;
    BFileName samplesFolder;
    BFileName irFolder;
    BFileName wallpaperFolder;

protected:
    // Puts back what the rewrite changed (a cancelled or failed rewrite): zones on their source
    // files, impulse-response save paths and wallpaper names as they were; removes only the
    // files and folders this save made, so a save into a folder that holds the instrument's own
    // samples never deletes them.
    void TakeBackRewrite();

private:

    // Ends the suspension and turns timer events back on, also when an exception leaves the save.
    struct EngineHold {
        BEngine* engine = nullptr;
        bool timerEventsOff = false;
        ~EngineHold();
    };
    EngineHold m_hold;
    // The instrument and group of every zone, for the preload of a reloaded sample; built once.
    std::unique_ptr<ZoneOwners> m_owners;
    // What the rewrite made, for TakeBackRewrite: files created and the values it replaced.
    std::vector<BFileName> m_createdFiles;
    std::vector<std::pair<BParFXIRC*, BFileName>> m_irSavePaths;
    std::vector<std::pair<BProgram*, BFileName>> m_wallpaperFiles;
    bool m_rewriteStarted = false;
    bool m_takenBack = false;
    bool m_createdSamplesFolder = false;
    bool m_createdIRFolder = false;
    bool m_createdWallpaperFolder = false;
};

class BEngine::PatchSaverMonolith : public BEngine::PatchSaverWithSamples {
public:
    explicit PatchSaverMonolith(BEngine* engine);
    ~PatchSaverMonolith() override;

    int DoSaveSamples() override;
    int DoSaveMonolith(const BFileName& patchFile, BPatchHeaderV42& header) override;
    void CheckResavePatchOnly();

    // One item of the container: its source file and its name inside.
    struct ContentEntry {
        BFileName source;
        std::string itemName;
    };
    std::vector<ContentEntry> contentList;
    bool patchOnly = false;
};

// Whether a sample file must be converted rather than copied (by its virtual extension).
bool NeedReWrite(const BFileName& sourceFile, bool monolith, bool compressed);
// Writes the sample as WAV or, compressed, in the compressed-wave format; the target's
// extension is replaced to match. True when written, or when nothing needed writing.
bool DoReWrite(BSample& sample, BFileName& target, bool compressed, bool skipExisting);
// Adds the zone's sample to the entry of its file, or a new entry at the end.
void addZoneToSamples(std::vector<BEngine::SaveSample>& samples, BZone& zone, const BEngine::SampleTargetMap* targets);

namespace SER {
// Drops, keeping the order of the rest, the effects whose impulse response lies in a container.
void EraseIRSamplesFromMonoliths(std::vector<BParFXIRC*>& list);
bool IRSampleIsInMonolith(const BParFXIRC* effect);
} // namespace SER
