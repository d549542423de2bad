#pragma once
// OV::GP::CompressedStream: a Stream that reads and writes through a CompressedStorage it embeds,
// in zlib blocks behind a document header that names the application and its format version.
// The underlying storage is borrowed. Not copyable (the stream points into itself); one thread
// at a time.

#include <cstdint>

#include "gp/CharSequence.h"
#include "gp/CompressedStorage.h"
#include "gp/Stream.h"

namespace OV::GP {

class CompressedStream : public Stream {
public:
    // The stream always works through its compressed storage; the storage argument exists for
    // FileStreamBase, which names its file storage here before that storage is bound with
    // initStorage.
    explicit CompressedStream(IStorage* unused = nullptr);
    CompressedStream(const CompressedStream&) = delete;
    CompressedStream& operator=(const CompressedStream&) = delete;
    ~CompressedStream() override;

    // Binds the underlying storage with the document header to write, or to expect when
    // reading (the identifier and the highest accepted version). A read-only storage has its
    // first headers read at once and gives the stream the file's byte order. True when the
    // compressed storage is then good or at its end.
    bool initStorage(CharSequence<char> applicationId, std::uint32_t version, IStorage* underlying);
    // Finishes an open block and releases the underlying storage.
    void closeStorage() { m_compressed.close(); }

    CompressedStorage& getCompressedStorage() { return m_compressed; }
    const CompressedStorage& getCompressedStorage() const { return m_compressed; }

private:
    CompressedStorage m_compressed;
};

} // namespace OV::GP
