#pragma once
// BCheckPatchHeader: static probes that tell which generation of patch header a file (or a block
// of memory) carries before a reader is chosen: the 36-byte older header, the 170-byte header of
// format version 2, the 222-byte current header, or an item container. They also tell the header
// size, whether an older file holds its samples (a monolith) and which content library a file
// belongs to. Every probe works on its own local objects; any thread.

#include <cstdint>

class BFile;
class BFileName;

class BCheckPatchHeader {
public:
    // Header generations.
    enum Generation : int {
        kGenNone = 0,
        kGenPreV2 = 1,         // 36 bytes, version below 0x100
        kGenV2 = 2,            // 170 bytes, version 0x100 to 0x10F
        kGenCurrent = 3,       // 222 bytes, version 0x110 and above
        kGenItemContainer = 4, // a valid item header instead of a patch header
    };

    static constexpr int kPreV2HeaderSize = 36;
    static constexpr int kV2HeaderSize = 170;
    static constexpr int kCurrentHeaderSize = 222;
    // "XXXX": the type code the probes open files with.
    static constexpr unsigned kProbeTypeCode = 0x58585858;

    // Reads the header of a file into a 222-byte buffer (zero-filled first) and reports its
    // generation; false when no header could be read.
    using HeaderReader = bool (*)(const BFileName& name, int& generation, unsigned char* header);

    BCheckPatchHeader() = delete;

    static int GetHeaderVersion(const BFileName& name);
    // Of an open file; reads the first bytes of the underlying file (for an item inside a
    // container: the container's), and keeps the file's position.
    static int GetHeaderVersionPreOVS(BFile& file);
    // Bytes missing from a short block count as zero.
    static int GetHeaderVersionPreOVS(void* data, int length);
    static int GetHeaderSizePreOVS(BFile& file);
    static int GetHeaderSizePreOVS(const BFileName& name);
    static bool CheckPreV2(const BFileName& name);
    static bool CheckPreV2(void* data, int length);
    static bool CheckMonolithPreOVS(const BFileName& name);
    // Opens name on file and positions it at the patch header: for a path inside a monolith,
    // the container file at the located patch entry; otherwise where the file's Open left it.
    static bool OpenFileAndSeekToHeaderPreOVS(const BFileName& name, BFile& file);
    // Sets libraryId or fingerprint from the file's header; outputs the header does not decide
    // stay as they are.
    static void GetLibraryIdOrFingerprint(const BFileName& name, unsigned& libraryId, unsigned& fingerprint);

    // The library id as it is stored in older headers, a decimal number, re-written in
    // hexadecimal places: 1234 gives 0x1234.
    static unsigned DecimalLibraryIdToHex(unsigned id);

    // Reads the older headers (generations 1 to 3): from the file's start, or for a path inside
    // a monolith from the located patch entry. The patch header that an item container carries
    // needs the container reader: the database installs a reader that knows it.
    static bool ReadHeaderPreOVS(const BFileName& name, int& generation, unsigned char* header);
    // Installed at start-up (main thread) before probes run; null restores ReadHeaderPreOVS.
    // Returns the previous reader.
    static HeaderReader SetHeaderReader(HeaderReader reader);

private:
    static int GenerationOfHeader(const unsigned char* header36);
    static int SizeOfGeneration(int generation);
};
