#pragma once
// Writing a chunk tree into a container's preset chunk, the one way every save of a preset item
// does it. [control]

#include "OVSound/PresetChunk.h"
#include "gp/IStorage.h"

#include <exception>

// Runs `write` on the preset chunk's write stream and releases the chunk again, also when `write`
// throws. False when the chunk is missing or gives no stream, `write` throws, the stream reports
// a storage error, or the release fails: the preset item then holds nothing a reader may trust.
template <class Write>
bool WriteIntoPresetChunk(OV::SOUND::PresetChunk* chunk, Write&& write)
{
    OV::GP::Stream* out = chunk != nullptr ? chunk->getWriteAccess(false) : nullptr;
    if (out == nullptr)
        return false;
    try {
        write(*out);
    } catch (const std::exception&) {
        chunk->releaseWriteAccess();
        return false;
    }
    const bool written = out->getStorage() != nullptr && !out->getStorage()->hasError();
    return chunk->releaseWriteAccess() && written;
}
