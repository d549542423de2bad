#pragma once
// BDispensableList: the bytes of the list of temporary files and folders ("auto.odl") that the
// program deletes at its next start or end, and the checks a listed path passes before anything
// is deleted for it. Pure functions over memory; the file handling and the deletions are the
// engine's (BEngine::AddDispensibleFileOrFolder and its two companions, BDispensable.cpp).
//
// The list lies in the user's data folder and is read back by a later run, so its contents are
// outside data: a damaged or foreign list must never make the program delete what it did not
// register. Any thread; no shared state.
//
// Layout, little-endian: magic, version, then records of kind (int16), two zero bytes, path
// length n (int32) and n bytes of the POSIX path (UTF-8, no terminator).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BDispensableList {
public:
    static constexpr std::uint32_t kMagic = 0x60F6A4E3u;
    static constexpr std::uint32_t kVersion = 256;
    static constexpr std::size_t kHeaderBytes = 8;
    static constexpr std::size_t kRecordHeaderBytes = 8;
    // Longer paths can be registered, but every reader stops at them.
    static constexpr std::int32_t kMaxPathBytes = 511;

    enum Kind : std::int16_t {
        kFile = 0,
        kFolderWithContents = 1,
        kFolder = 2,
    };

    struct Record {
        std::int16_t kind = kFile;
        std::string path;
    };

    struct Parsed {
        bool headerMatches = false;
        // True when the records ran up to the end of the bytes; false when a record stopped the
        // reading (short header, length outside 0..511, or fewer path bytes than announced).
        bool complete = false;
        std::vector<Record> records; // those before the stop, in file order
    };

    static Parsed Parse(const std::uint8_t* data, std::size_t size);
    static std::vector<std::uint8_t> Header();
    static void AppendRecord(std::vector<std::uint8_t>& bytes, std::int16_t kind, std::string_view path);

    // Whether a path read from the list names something that may be deleted: absolute, no "." or
    // ".." part, no zero byte, and not the root. The file system is not consulted.
    static bool IsAcceptablePath(std::string_view path);
    // The path without a trailing "/" (folders are registered with one); "/" stays "/".
    static std::string WithoutTrailingSlash(std::string_view path);
    // True when `folder` is `inner` or one of its ancestors (both absolute, compared by parts).
    static bool Contains(std::string_view folder, std::string_view inner);
};
