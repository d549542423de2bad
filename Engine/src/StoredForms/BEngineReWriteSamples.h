#pragma once
// The sample rewrite of saves with samples as one job object, so that it runs the same directly
// or under the engine's progress dialog (BEngine::ReWriteSamplesProgressCallback), and so that
// the saver learns which files the run made (it removes only those when it takes a save back).

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"

#include <unordered_map>
#include <vector>

class BGroup;
class BProgram;
class BZone;
class QGLProgressDialogFrontend;
struct BParFXIRC;

// The instrument and group of each zone of the engine the first zone asked about belongs to, so a
// sample loaded again for a zone gets the preload its group's mode asks for. Built on first use.
class ZoneOwners {
public:
    struct Owner {
        const BProgram* program = nullptr;
        const BGroup* group = nullptr;
    };
    Owner Find(const BZone& zone);

private:
    std::unordered_map<const BZone*, const BProgram*> m_programs;
    bool m_built = false;
};

// [control, engine suspended] Points each zone at `file`, carrying the sample's analysis marks
// over and, unless `monolith`, recording the file's time; a zone whose load fails goes back to
// `fallback`, and the answer is false.
bool PointZonesAtFile(const std::vector<BZone*>& zones, const BFileName& file, const BFileName& fallback,
                      bool monolith, ZoneOwners& owners);

struct ReWriteSamplesJob {
    const BFileName* samplesFolder = nullptr;
    bool monolith = false;
    std::vector<BEngine::SaveSample>* samples = nullptr;
    std::vector<BParFXIRC*>* impulseResponses = nullptr;
    std::vector<BProgram*>* wallpapers = nullptr;
    bool compressed = false;
    bool predeterminedTargets = false;
    // May be null: receives every file the run created or replaced.
    std::vector<BFileName>* createdFiles = nullptr;
    // May be null (the run then uses its own).
    ZoneOwners* owners = nullptr;
    // 0 done, 1 a file missing or not written, 2 cancelled.
    int result = 0;
};

// [control, engine suspended] Runs the rewrite; the result also lands in job.result.
int RunReWriteSamples(ReWriteSamplesJob& job, QGLProgressDialogFrontend* frontend);

// [control] Copies `source` to `target` by way of a hidden file beside the target that is renamed
// over it once complete, so the target's name never shows half a copy.
// `made` tells whether a file was written (not when target and source are one file).
bool CopyFileBeside(const BFileName& target, const BFileName& source, bool& made);
