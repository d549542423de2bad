#pragma once
// The errors of the chunked serialisation. Bodies and contexts throw them; the loaders and savers
// catch SER::BSerError and report its code (an eSerResult) to the user. Thrown and caught on the
// loading or saving thread only; nothing inside a pass catches them.

#include <stdexcept>
#include <string>

namespace SER {

// Result codes of a load or save; 2, 7 and 10 are the loaders' conditions of their own.
enum eSerResult : int {
    eSerSuccess = 0,
    eSerUserAbort = 1,
    eSerNoPatchData = 2, // the file cannot be opened or is no patch file of its kind
    eSerFileCorrupt = 3,
    eSerUnknownVersion = 4,
    eSerReadFailure = 5,
    eSerWriteFailure = 6,
    eSerWrongFileType = 7, // the header's file type is not what the load expects
    eSerNewerApplicationNeeded = 8,
    eSerMergeDidNotFit = 10, // merged instruments did not all fit into the multi
    eSerOtherException = 11,
};

class BSerError : public std::runtime_error {
public:
    BSerError(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

class BUserAbort : public BSerError {
public:
    BUserAbort() : BSerError(eSerUserAbort, "user abort") {}
};

// A chunk id or a structured flag other than the expected one.
class BWrongChunk : public BSerError {
public:
    BWrongChunk() : BSerError(eSerFileCorrupt, "unexpected data chunk (file corrupt)") {}
};

// A reference outside its list, an unknown enumeration code, a table layout below 2.
class BWrongValue : public BSerError {
public:
    BWrongValue() : BSerError(eSerFileCorrupt, "wrong value (file corrupt)") {}
};

// A struct version the class does not read.
class BUnknownVersion : public BSerError {
public:
    BUnknownVersion() : BSerError(eSerUnknownVersion, "unknown struct version") {}
};

// The stream failed or ran past its end while reading.
class BStreamBadRead : public BSerError {
public:
    BStreamBadRead() : BSerError(eSerReadFailure, "could not read") {}
};

// The stream refused a write or a seek while writing.
class BStreamBadWrite : public BSerError {
public:
    BStreamBadWrite() : BSerError(eSerWriteFailure, "could not write") {}
};

// Data written by a newer application than this one.
class BFutureVersion : public BSerError {
public:
    BFutureVersion() : BSerError(eSerNewerApplicationNeeded, "future application version needed") {}
};

} // namespace SER
