#pragma once
// The collectors of a batch collect run: one per kind of referenced file (samples, wallpapers,
// impulse responses). Each gathers the files the loaded instruments refer to, gives every file a
// new name below the destination (one per file for the whole run), creates the folders and
// applies the names. New names never leave the destination and never name a file that is there
// already. One run on the main thread; the collectors live for the run.

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"

#include <cstdio>
#include <vector>

namespace BatchCollect {

// The program indexes to work on: for slot -1 every slot's bank positions up to the first empty
// one, or position 0 of a single instrument; for a slot 0..63 its occupied positions.
std::vector<int> GiveProgramList(BEngine& engine, int slot);
// destination + "Instruments" + the file's folder below base + the file name.
BFileName GetPatchPathFromBasePath(const BFileName& base, const BFileName& destination, const BFileName& file);
// Creates folder and its missing parents; true when it exists afterwards.
bool CreateDirectoryStructure(const BFileName& folder);

class BatchCollector {
public:
    enum eBatchCollectOpMode : std::int32_t { CollectSamples = 0, CollectWallpapers = 1, CollectIrSamples = 2 };

    BatchCollector(BEngine* engine, const BFileName& destination, const BFileName& source, eBatchCollectOpMode mode,
                   std::FILE* log);
    virtual ~BatchCollector() = default;
    BatchCollector(const BatchCollector&) = delete;
    BatchCollector& operator=(const BatchCollector&) = delete;

    virtual BFileName GetNewPatchPath(const BFileName& file);
    virtual bool GetNewNames();
    virtual bool InsertNewNamesToPatch(int slot);
    virtual bool GetExistingFileNamesFormPrg(int slot);

    // A name below destination/"Collected Samples" (wallpapers and IR samples one folder deeper)
    // that no file of this run and no existing file has: "kick.wav", then "kick 1.wav" and on.
    bool CreateNewName(const BFileName& oldName, BFileName& out);
    bool CreateTargetDirs();
    int SavePatch(int slot, const BFileName& path, bool compress);

    const std::vector<BFileName>& oldNames() const { return m_oldNames; }
    const std::vector<BFileName>& newNames() const { return m_newNames; }

protected:
    // Whether target lies inside the destination once its "." and ".." steps are folded.
    bool staysInside(const BFileName& target) const;
    void log(const char* format, const BFileName& path) const;
    // The new name this run gave old already, or null; and the record of one given now.
    const BFileName* seenNewNameFor(const BFileName& old) const;
    void rememberNewName(const BFileName& old, const BFileName& name);

    BFileName m_destination;
    BFileName m_source;
    std::vector<BFileName> m_oldNames;
    std::vector<BFileName> m_newNames;
    eBatchCollectOpMode m_mode;
    BEngine* m_engine;
    std::FILE* m_log;
    std::vector<BFileName> m_seenOld;
    std::vector<BFileName> m_seenNew;
};

// Mirrors the source folder: files inside it keep their place below the destination.
class BatchCollectorKeepStructure : public BatchCollector {
public:
    using BatchCollector::BatchCollector;
    BFileName GetNewPatchPath(const BFileName& file) override;
    bool GetNewNames() override;
};

} // namespace BatchCollect
