#pragma once
// OV::GP::FileContainer: the byte layout of container files (meta headers, tables of contents,
// entry and end records; all little-endian) and the static probes that tell whether a file is a
// container and whether it holds an item. The layout types are plain values; the probes open
// their own storages and may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "gp/CharSequence.h"

namespace OV::GP {

class FileName;

class FileContainer {
public:
    static constexpr std::string_view kMetaHeaderTag = "/\\ OV FC MTD  /\\";
    static constexpr std::string_view kTocTag = "/\\ OV FC TOC  /\\";
    static constexpr std::uint64_t kTableMarker = 0xF0F0F0F0F0F0F0F0ull;
    static constexpr std::uint64_t kEndMarker = 0xF1F1F1F1F1F1F1F1ull;
    // Placeholder name of an item description that names no item yet.
    static constexpr std::string_view INVALID_ENTRY = "/\\/\\";

    static constexpr std::size_t kMetaHeaderSize = 256;
    static constexpr std::uint32_t kRecordFormat160 = 0;
    static constexpr std::uint32_t kRecordFormat640 = 1;
    static constexpr std::size_t kSmallRecordSize = 160;
    static constexpr std::size_t kLargeRecordSize = 640;
    static constexpr std::size_t kIdMapPairSize = 8;
    static constexpr std::uint32_t kFlagIdMap = 1;
    // A revision argument that asks for the newest revision.
    static constexpr std::uint32_t kAnyRevision = 0xFFFFFFFFu;

    enum eMetaKind : std::uint32_t { kReservedDataHeader = 1, kPartInfoHeader = 2 };

    // Record size D of a table with the given format field: 160 for 0, 640 otherwise.
    static constexpr std::size_t recordSize(std::uint32_t format)
    {
        return format == kRecordFormat160 ? kSmallRecordSize : kLargeRecordSize;
    }

    // One 256-byte meta header, as stored.
    struct tMetaHeader {
        std::array<std::uint8_t, kMetaHeaderSize> bytes{};

        bool hasTag() const;
        std::uint32_t kind() const;
        // Part-info header: user value at 136. Reserved-data header: zero.
        std::uint32_t userValue() const;
        // Reserved-data header: data length; part-info header: number of part files.
        std::uint32_t lengthOrCount() const;
        std::uint32_t trailingLength() const;
        // UTF-8 form of the product version text (UTF-16 at 66, up to the first zero unit).
        std::string productVersion() const;
        bool isReservedDataHeader() const { return hasTag() && kind() == kReservedDataHeader; }
        bool isPartInfoHeader() const { return hasTag() && kind() == kPartInfoHeader; }

        static tMetaHeader makePartInfo(std::uint32_t userValue, std::uint32_t partCount);
        // Writes the version (at most 31 UTF-16 units; longer text is cut at a whole code point).
        void setProductVersion(std::string_view utf8);
    };

    // The fields of one entry record, decoded.
    struct tEntryHeader {
        std::uint64_t dataOffset = 0;
        std::uint32_t id = 0;
        std::uint32_t revision = 0;
        std::uint64_t userValue1 = 0;
        std::uint64_t userValue2 = 0;
        std::u16string name;

        // record holds one whole record of recordSize bytes.
        static tEntryHeader decode(const std::uint8_t* record, std::size_t recordSize);
        // The name as UTF-8 (ill-formed units dropped).
        std::string nameUTF8() const;
    };

    // A table header: field 4 zero, the marker at 8 and the tag at 32. record holds at least
    // kSmallRecordSize bytes.
    static bool isTableHeader(const std::uint8_t* record);

    // The container probe. With a list, every meta header met is appended to it.
    static bool isContainerFile(const FileName& name, std::vector<tMetaHeader>* metaHeaders = nullptr);
    static bool isContainerFile(const boost::filesystem::path& path,
                                std::vector<tMetaHeader>* metaHeaders = nullptr);
    // Whether the file at the name's path (its own sub-path dropped) holds the item addressed by
    // the sub-path, in any revision.
    static bool isContainerFileContent(const FileName& name, CharSequence<char> subpath);
};

} // namespace OV::GP
