#pragma once
// OV::GP::CompressedFileStream: a CompressedStream over a file, or over an item inside a
// container file when the name carries a container sub-path. It owns the file or item storage
// it opens. Not copyable; one thread at a time.

#include <cstdint>

#include "gp/CharSequence.h"
#include "gp/CompressedStream.h"
#include "gp/FileName.h"
#include "gp/FileStream.h"

namespace OV::GP {

class CompressedFileStream : public FileStreamBase<CompressedStream> {
public:
    CompressedFileStream() = default;
    ~CompressedFileStream() override;

    // Opens without locking. Writing (mode 2) needs a file name with a file type, as for any
    // FileStorage.
    bool open(const FileName& name, IStorage::eAccessMode mode, CharSequence<char> applicationId,
              std::uint32_t version);
    // Finishes an open block, then closes the file or releases the container item.
    void close();
};

} // namespace OV::GP
