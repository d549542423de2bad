#include "gp/CompressedFileStream.h"

namespace OV::GP {

CompressedFileStream::~CompressedFileStream()
{
    close();
}

bool CompressedFileStream::open(const FileName& name, IStorage::eAccessMode mode, CharSequence<char> applicationId,
                                std::uint32_t version)
{
    close();
    if (!FileStreamBase<CompressedStream>::open(name, mode, IStorage::eLockNone)) {
        close();
        return false;
    }
    IStorage* underlying = getItemStorage() ? getItemStorage() : &getFileStorage();
    if (!initStorage(applicationId, version, underlying)) {
        close();
        return false;
    }
    return true;
}

void CompressedFileStream::close()
{
    // The compressed storage writes its last block header before the file goes away.
    closeStorage();
    FileStreamBase<CompressedStream>::close();
    setStorage(&getCompressedStorage());
}

} // namespace OV::GP
