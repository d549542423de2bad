#pragma once
// SER::ReadContext: one read pass: the common context plus the writer's application version, the
// engine whose bank receives the objects, the reader's position in that bank and the slot map of
// a multi read. One thread; one pass.

#include "Engine/Serialization/Context.h"

#include <vector>

class BBank;
class BEngine;
class BMissingSamples;
class BProgram;

namespace SER {

class BSerializable;

class ReadContext : public Context {
public:
    ReadContext(BEngine* engine, const BFileName& referencePath, std::uint32_t libraryId1, std::uint32_t libraryId2,
                std::uint32_t writerVersion);

    // The file-name table's body, in the current layout (after its layout word) or the older one.
    void RetrieveFNTableImpl(OV::GP::Stream& stream);
    void RetrieveFNTablePreT51(OV::GP::Stream& stream);
    // The lists behind the layout word, in the current or the older layout.
    void retrieveFNLists(OV::GP::Stream& stream, bool olderLayout);
    // Reads one stored path of the table and makes it absolute.
    void ReadFN(OV::GP::Stream& stream, BFileName& out);

    // Reads a chunk header; BWrongChunk when its id is not `id`. Returns the body length and leaves
    // the stream at the body.
    std::uint32_t enterChunk(OV::GP::Stream& stream, std::uint16_t id);
    void leaveChunk(OV::GP::Stream&, std::uint16_t) noexcept {}
    // Reads and skips one chunk of the given id.
    void skipChunk(OV::GP::Stream& stream, std::uint16_t id);
    // Positions the stream at the object body of the first instrument in the chunk at the stream
    // position; false when there is none. Chunks nested deeper than any file holds them raise
    // BWrongChunk; data that ends inside the scan raises BStreamBadRead.
    bool findFirstProgram(OV::GP::Stream& stream);
    // Finds and reads the file-name table among the chunks that follow, then returns to where it
    // started; BStreamBadRead when there is none.
    void findAndLoadFNTable(OV::GP::Stream& stream);
    // Finds a chunk of the object's id among the chunks that follow and reads it.
    bool findAndLoad(OV::GP::Stream& stream, BSerializable& object);
    // Makes the program index current (group -1), has the bank reset it and returns its object.
    // An index outside 0..8191, a missing slot or a context without an engine raise BWrongValue,
    // a bank without memory for the instrument a BSerError with eSerOtherException.
    BProgram* programFactory(int programIndex);

    // An application version packed as the patch header records it, for comparing with
    // writerVersion: one byte each, major first.
    static constexpr std::uint32_t AppVersion(unsigned major, unsigned minor, unsigned third, unsigned fourth) noexcept
    {
        return major << 24 | minor << 16 | third << 8 | fourth;
    }

    std::uint32_t writerVersion = 0;
    // The sample paths read from the table, made absolute.
    std::vector<BFileName> sampleList;
    BEngine* engine = nullptr;
    std::int32_t currentSlot = -1;
    std::int32_t currentProgramIndex = -1;
    std::int32_t currentGroupIndex = -1;
    bool intoInstrument = false;
    bool skipOutputConfiguration = false;
    // Set while a list of zones is read: the zones' sample loads leave the groups' channel
    // counts to the list's reader, which adopts them once at its end.
    bool readingZoneList = false;
    // Samples are registered now and their data loaded later, as with background loading.
    bool deferSampleLoading = false;
    std::int32_t slotMap[64];

    // ---- missing samples (ReadContextMissing.cpp) ----
    // Remembers the set and adds a record for every referenced file that is missing or, for a
    // sample, whose time stamp differs from the stored one; marks the samples found unchanged
    // (load requirement 1) and those missing (3). Never throws for a missing file.
    void findMissingSamples(BMissingSamples& set);
    // Writes the set's resolutions into the three lists: each name with a record not to be
    // skipped becomes the record's resolved name (empty when nobody resolved it); a sample gets
    // its load requirement and stored time stamp from the record or from its new file.
    void resolveMissingSamples(const BMissingSamples& set);
    // Every name of the general list, then every name of the sample list, in table order, empty
    // names included.
    std::vector<BFileName> getReferencedPaths() const;
    // The set the context was last searched with; not owned.
    BMissingSamples* missingSamples = nullptr;
};

// Marks a zone list being read for its lifetime (see ReadContext::readingZoneList); nests.
class ZoneListScope {
public:
    explicit ZoneListScope(ReadContext& context) noexcept : m_context(context), m_saved(context.readingZoneList)
    {
        context.readingZoneList = true;
    }
    ~ZoneListScope() { m_context.readingZoneList = m_saved; }
    ZoneListScope(const ZoneListScope&) = delete;
    ZoneListScope& operator=(const ZoneListScope&) = delete;

private:
    ReadContext& m_context;
    bool m_saved;
};

} // namespace SER
