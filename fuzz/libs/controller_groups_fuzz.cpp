// Controller groups stored on their own (the collection record written when the controller pages
// change): damaged counts and text lengths must not size anything the data does not hold; a
// collection that reads writes a record that reads back to the same record.

#include "FuzzSupport.h"

#include "OVSound/ControllerGroupCollection.h"

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

namespace {

using OV::GP::IStorage;
using OV::SOUND::ControllerGroupAssignments;
using OV::SOUND::ControllerGroupCollection;

fuzz::Bytes written(const ControllerGroupCollection& groups)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    groups.write(out);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

bool readInto(ControllerGroupCollection& groups, const std::uint8_t* data, std::size_t size)
{
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(data), size);
    OV::GP::Stream stream(&storage);
    return groups.read(stream);
}

fuzz::Seeds seeds()
{
    ControllerGroupCollection pages;
    ControllerGroupAssignments& tone = pages.appendGroup(ControllerGroupAssignments("Tone"));
    tone.appendAssignment({"Cutoff", 0.75f, 0.25f, 7, 3});
    tone.appendAssignment({"<{[autoname]}>", 1.0f, 0.0f, 8, 4});
    pages.appendGroup(ControllerGroupAssignments("Empty"));
    pages.appendGroup(ControllerGroupAssignments("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xb9"))
        .appendAssignment({"Hall \xc3\xa9", -1.0f, 2.0f, 0xFFFFFFFF, 0});
    return {{"pages", written(pages)}, {"empty", written(ControllerGroupCollection())}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ControllerGroupCollection groups;
    if (!readInto(groups, data, size))
        return 0;
    // Ill-formed UTF-16 units are dropped on reading, so the first record written is the fixed point.
    const fuzz::Bytes first = written(groups);
    ControllerGroupCollection again;
    if (!readInto(again, first.data(), first.size()) || written(again) != first)
        __builtin_trap();
    return 0;
}
