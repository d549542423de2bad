#pragma once
// The errors of the chunked serialisation. Readers and writers throw them; the loaders and
// savers that call SER::Read / SER::Write catch SER::BSerError and report the code. Thrown and
// caught on the loading or saving thread only.

#include <stdexcept>
#include <string>

namespace SER {

class BSerError : public std::runtime_error {
public:
    enum Code : int {
        kUnknownVersion = 1,
        kFutureVersion = 2,
        kWrongChunk = 3,
        kStreamBadRead = 4,
        kStreamBadWrite = 5,
        kStructuredMismatch = 6,
    };
    BSerError(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// A struct version the reader does not accept.
class BUnknownVersion : public BSerError {
public:
    explicit BUnknownVersion(const std::string& what = "unknown version") : BSerError(kUnknownVersion, what) {}
};

// Data written by a newer program than this one.
class BFutureVersion : public BSerError {
public:
    explicit BFutureVersion(const std::string& what = "future version") : BSerError(kFutureVersion, what) {}
};

// A chunk id other than the expected one.
class BWrongChunk : public BSerError {
public:
    explicit BWrongChunk(const std::string& what = "wrong chunk") : BSerError(kWrongChunk, what) {}
};

// The stream ended or failed while reading.
class BStreamBadRead : public BSerError {
public:
    explicit BStreamBadRead(const std::string& what = "stream read failed") : BSerError(kStreamBadRead, what) {}
};

// The stream refused a write or a seek while writing.
class BStreamBadWrite : public BSerError {
public:
    explicit BStreamBadWrite(const std::string& what = "stream write failed") : BSerError(kStreamBadWrite, what) {}
};

} // namespace SER
