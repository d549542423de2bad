#pragma once
// SER::WriteContext: one write pass: the common context plus the path mode of the path-mode file
// references, the engine whose objects are written, the factory folder, whether zones keep their
// unique ids and the one instrument a slot write is limited to. One thread; one pass.

#include "Engine/Serialization/CompactPathList.h"
#include "Engine/Serialization/Context.h"

class BEngine;
class BProgram;

namespace SER {

class WriteContext : public Context {
public:
    // pathMode: 0 unchanged, 1 relative to the reference path, 2 bare file name, 3 relative to the
    // content folder (becomes 0 when the content folder is empty).
    WriteContext(const BEngine* engine, const BFileName& referencePath, std::uint32_t libraryId1,
                 std::uint32_t libraryId2, int pathMode);

    // Writes a u16 id and a u32 length placeholder and pushes the chunk.
    void createChunk(OV::GP::Stream& stream, std::uint16_t id);
    // Patches the innermost open chunk's length (end - length field - 4); BStreamBadWrite when the
    // stream failed. The id is not compared with the open chunk.
    void completeChunk(OV::GP::Stream& stream, std::uint16_t id);
    // Writes the file-name table chunk 0x4b.
    void StoreFNTable(OV::GP::Stream& stream);
    // The table's body alone.
    void StoreFNTableImpl(OV::GP::Stream& stream) const;

    // The stored forms of the sample paths, in the order of their indices.
    CompactPathList sampleList;

    int pathMode = 0;
    const BEngine* engine = nullptr;
    BFileName factoryFolder;
    bool keepUniqueIds = true;
    std::int32_t singleProgram = -1;

    // Filled by the patch saver with the instruments whose stored totals of their samples' bytes
    // (each sample counted once) it counts: such a total is counted while the instrument's zones
    // are written, patched into its field, which comes before the zones, and recorded here.
    // Counting it in a pass of its own would read every zone and sample twice.
    struct CountedSampleBytes {
        const BProgram* program = nullptr;
        std::uint64_t bytes = 0;
        bool counted = false;
    };
    std::vector<CountedSampleBytes> countedSampleBytes;
    // The entry of the instrument being written and the position of its field; -1 when it is
    // not counted or there is no storage.
    std::int64_t sampleBytesEntry = -1;
    std::int64_t sampleBytesPos = -1;
};

} // namespace SER
