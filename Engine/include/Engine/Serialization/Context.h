#pragma once
// SER::Context: the common state of one pass over one file or memory block: the stack of open
// chunks, the file-name table's lists (the sample list, which a write pass keeps in its own
// form, is the pass's own), the library ids and content folder, the snapshot flag and the
// progress reporting. Lives for one pass and is never reused; used by one thread at a time.

#include "Core/BFileName.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace OV::GP {
class Stream;
}

class QGLProgressDialogFrontend;

namespace SER {

// What the missing-sample search or an import asks of a sample before the bodies are read.
enum eLoadRequirement : int {
    eLoadRequirementNone = 0,
    eLoadRequirementOne = 1,
    eLoadRequirementTwo = 2,
    eLoadRequirementThree = 3,
};

class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    virtual void bankStarted(const BString& name, int count) = 0;
    virtual void programStarted(const BString& name, int count) = 0;
    virtual void programFinished() = 0;
    virtual void zoneFinished() = 0;
};

class UserAbortRequest {
public:
    virtual ~UserAbortRequest() = default;
    virtual bool userWantsAbort() const = 0;
};

class ProgressGlue;

class Context {
public:
    struct ChunkData {
        std::uint16_t id = 0;
        std::int64_t lengthPos = -1; // stream position of the length field, -1 without storage
    };

    // Looks up the content folder of the library named by the two ids (kept only when it exists).
    Context(const BFileName& referencePath, std::uint32_t libraryId1, std::uint32_t libraryId2);
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Attaches a progress dialog: the glue becomes the progress observer and abort request.
    void SetProgressDialog(QGLProgressDialogFrontend* dialog);
    ProgressObserver* progressObserver() const noexcept;
    UserAbortRequest* abortRequest() const noexcept;

    std::vector<ChunkData> chunkStack;
    std::int32_t slotsLeftOver = 0;
    std::uint32_t libraryId1 = 0;
    std::uint32_t libraryId2 = 0;
    bool snapshot = false;
    BFileName contentFolder;
    BFileName referencePath;
    std::vector<BFileName> generalList;
    std::vector<boost::posix_time::ptime> sampleTimeStamps;
    std::vector<std::int32_t> sampleValues;
    std::vector<eLoadRequirement> loadRequirements;
    std::vector<BFileName> specialList;
    std::vector<BFileName::eFNLoadTypes> specialLoadTypes;

    bool isSnapshot() const noexcept { return snapshot; }
    void setSnapshot(bool value) noexcept { snapshot = value; }

private:
    std::unique_ptr<ProgressGlue> m_glue;
};

} // namespace SER
