#pragma once
// BFileCompressed: a BFile whose Read and Write pass through a zlib stream (RFC 1950): what the
// caller writes is deflated into the file, what it reads is inflated from it. Read_raw,
// Write_raw and ReadUncompressed reach the raw bytes beside the stream, so a file can carry an
// uncompressed header before its compressed data. Positions (Tell, Seek, GetLength, EoF) are
// those of the raw file. Writing leaves the stream pending until FlushCompressionStream, Close,
// CountNewLines or destruction completes it; only then is the file a complete zlib stream, and
// further writes need fresh streams (a new Open).
// BFileCompressedMem: the same over an owned memory block instead of a file.
//
// Threads: no lock; one thread uses an instance at a time. Each instance has its own stream
// state and buffers, so several may work at once on different threads.

#include <memory>

#include "Core/BFile.h"
#include "Core/BMemFileBuffer.h"
#include "Core/BHeapMem.h"

struct BFileCompressedStreams;

class BFileCompressed : public BFile {
public:
    // Raw bytes move in pieces of this size.
    static constexpr unsigned kBufferSize = 32768;

    BFileCompressed();
    ~BFileCompressed() override;

    // Prepares fresh streams (11 when zlib cannot), then opens as BFile::Open.
    int Open(const BFileName& name, bool write, bool create, unsigned typeCode, std::int64_t* length = nullptr,
             int* secondValue = nullptr) override;
    // Completes the stream and closes; the system close's result, or -1 when the compressed
    // data could not all be written.
    int Close() override;
    // Decompressed bytes delivered; fewer than asked at the end of the stream or on damaged data.
    int Read(void* buffer, unsigned size) override;
    // Input bytes consumed; 0 when not open or not opened for writing, and once writing the
    // compressed bytes has failed.
    int Write(const void* data, unsigned size) override;
    // 11: the end of a compressed file is where its stream ends.
    int SetEndOfFile() override;
    // Line feeds of the decompressed data from raw position start; the raw position is kept and
    // the streams start afresh afterwards (a pending stream is completed first).
    int CountNewLines(std::int64_t start, int ignored) override;
    virtual int Read_raw(void* buffer, unsigned size);
    virtual int Write_raw(const void* data, unsigned size);

    // Raw bytes before the compressed stream begins; 0 when not open.
    int ReadUncompressed(void* buffer, unsigned size);
    void FlushCompressionStream();

protected:
    // 0, or 11 when either stream cannot be initialised.
    int PrepareStreams();
    void ReleaseStreams();
    // The writable flag of the open stream.
    bool IsWritable() const noexcept { return m_writable; }
    void SetWritable(bool writable) noexcept { m_writable = writable; }
    // Whether writing compressed bytes failed since the streams were prepared.
    bool HasRawWriteError() const noexcept { return m_rawWriteError; }

private:
    std::unique_ptr<BFileCompressedStreams> m_streams;
    bool m_pending = false;
    bool m_writable = false;
    bool m_rawWriteError = false;
};

class BFileCompressedMem : public BFileCompressed {
public:
    static constexpr unsigned kInitialCapacity = 8192;

    BFileCompressedMem();
    ~BFileCompressedMem() override;

    // A copy of length raw bytes of data for reading, or an empty block for writing. 11 when the
    // streams cannot be prepared; 2 (and closed) when the block cannot be allocated or the
    // length is negative.
    int OpenMem(void* data, int length, bool write);
    // The raw (compressed) bytes; valid until a write grows the block, or destruction.
    void* GetInternalBuffer() const noexcept { return m_buffer.Data(); }
    int GetLenBytes() const noexcept { return m_buffer.DataLength(); }

    bool IsOpen() const override;
    std::int64_t Tell() const override;
    // Clamps to the data; 4 when it clamped.
    int Seek(std::int64_t offset, bool relative) override;
    std::int64_t GetLength() override;
    // Completes the stream; the bytes stay until the next OpenMem or destruction. Always 0.
    int Close() override;
    bool EoF() override;
    int Read_raw(void* buffer, unsigned size) override;
    // Appends only: 0 unless the position is at the end of the data and the block is writable.
    int Write_raw(const void* data, unsigned size) override;
    // 9: memory files are not opened by name.
    int Open(const BFileName& name, bool write, bool create, unsigned typeCode, std::int64_t* length,
             int* secondValue) override;
    virtual int Open(const BFileName& name, bool write, bool create, unsigned typeCode);

private:
    BMemFileBuffer m_buffer;
};
