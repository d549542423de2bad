#pragma once
// Hand-made monolith container images for tests: a tree of folders and items laid out into bytes
// in either byte order, with the position of every record and field kept so a test can break
// one on purpose afterwards, and a helper that writes the bytes to a file in a temporary folder.
//
//     using namespace monolith_image;
//     Image image = Build(Folder("", {Folder("Drums", {Sample("kick.wav", "RIFF....")})}), kBig);
//     image.PutU32(image.folders.at("Drums") + kFolderCountOffset, 0); // break a record
//     std::filesystem::path file = WriteImage(dir, "lib.otx", image);
//
// Layout: optional prefix bytes, then the root folder record, then depth first each folder's
// entries followed by the records of its children in order. Names of fixed-entry (version 256)
// folders are stored as the given bytes; names of other folders are converted from UTF-8 to
// UTF-16.

#include "Core/BPatchHeaderV42.h"
#include "Core/Monolith/BMonolith.h"
#if __has_include("TestSupport.h")
#include "TestSupport.h"
#define MONOLITH_IMAGE_HAS_TEMP_DIR 1
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace monolith_image {

using Base = BMonolith::MonolithBase;

enum Order { kLittle, kBig };

inline constexpr std::size_t kFolderHeaderSize = 22;
inline constexpr std::size_t kFolderVersionOffset = 4;
inline constexpr std::size_t kFolderCountOffset = 14;
inline constexpr std::size_t kFolderFlagsOffset = 18;
inline constexpr std::size_t kFixedEntrySize = 135;
inline constexpr std::size_t kFixedNameSize = 129;

// One node of the tree to lay out. Folders have children; items have data.
struct Node {
    std::string name; // UTF-8 (variable entries) or the stored bytes (fixed entries)
    std::uint32_t kind = Base::kKindFolder;
    std::vector<Node> children;
    std::string data;
    std::uint16_t version = 273; // of the folder record or the item header
    std::uint32_t flags = 0; // folder flags
    std::uint32_t libraryId = 0;
    std::uint8_t format = 1; // sample format
    std::uint32_t itemWord = 0; // sample item word
    // When set, no record is written for this node and its entry points at the record of the node
    // at that path ("" is the root) instead: entries pointing back at an ancestor.
    std::optional<std::string> linkTo;
};

inline Node Folder(std::string name, std::vector<Node> children, std::uint16_t version = 273, std::uint32_t flags = 0)
{
    Node node;
    node.name = std::move(name);
    node.children = std::move(children);
    node.version = version;
    node.flags = flags;
    return node;
}

inline Node Item(std::uint32_t kind, std::string name, std::string data, std::uint16_t version = 273)
{
    Node node;
    node.name = std::move(name);
    node.kind = kind;
    node.data = std::move(data);
    node.version = version;
    return node;
}
inline Node Sample(std::string name, std::string data) { return Item(Base::kKindSample, std::move(name), std::move(data)); }
inline Node Patch(std::string name, std::string data) { return Item(Base::kKindPatch, std::move(name), std::move(data)); }
inline Node Generic(std::string name, std::string data) { return Item(Base::kKindGeneric, std::move(name), std::move(data)); }

inline Node Link(std::string name, std::string target, std::uint32_t kind = Base::kKindFolder)
{
    Node node;
    node.name = std::move(name);
    node.kind = kind;
    node.linkTo = std::move(target);
    return node;
}

// Bytes with writers in a chosen byte order, and where everything went.
class Image {
public:
    explicit Image(Order order = kLittle) : order(order) {}

    Order order;
    std::vector<unsigned char> bytes;
    // Keyed by inner path ("Drums/kick.wav", "" for the root): record positions, positions of the
    // entry describing each node in its parent's record, and the first data byte of items.
    std::map<std::string, std::uint32_t> records;
    std::map<std::string, std::uint32_t> folders;
    std::map<std::string, std::uint32_t> entries;
    std::map<std::string, std::uint32_t> data;

    std::string str() const { return std::string(bytes.begin(), bytes.end()); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }

    void AppendU8(std::uint8_t v) { bytes.push_back(v); }
    void AppendU16(std::uint16_t v)
    {
        bytes.resize(bytes.size() + 2);
        PutU16(size() - 2, v);
    }
    void AppendU32(std::uint32_t v)
    {
        bytes.resize(bytes.size() + 4);
        PutU32(size() - 4, v);
    }
    void AppendBytes(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void AppendZeros(std::size_t n) { bytes.resize(bytes.size() + n, 0); }

    // Overwrite fields in the image's byte order.
    void PutU16(std::uint32_t at, std::uint16_t v)
    {
        if (order == kLittle) {
            bytes.at(at) = static_cast<unsigned char>(v);
            bytes.at(at + 1) = static_cast<unsigned char>(v >> 8);
        } else {
            bytes.at(at) = static_cast<unsigned char>(v >> 8);
            bytes.at(at + 1) = static_cast<unsigned char>(v);
        }
    }
    void PutU32(std::uint32_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            const int shift = order == kLittle ? 8 * i : 8 * (3 - i);
            bytes.at(at + static_cast<std::uint32_t>(i)) = static_cast<unsigned char>(v >> shift);
        }
    }
    std::uint32_t GetU32(std::uint32_t at) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int shift = order == kLittle ? 8 * i : 8 * (3 - i);
            v |= static_cast<std::uint32_t>(bytes.at(at + static_cast<std::uint32_t>(i))) << shift;
        }
        return v;
    }

    // Low-level records, appended at the end; each returns its position.
    std::uint32_t AppendFolderHeader(std::uint16_t version, std::uint32_t count, std::uint32_t flags = 0,
                                     std::uint32_t libraryId = 0, std::uint32_t magic = Base::kFolderMagic)
    {
        const std::uint32_t at = size();
        AppendU32(magic);
        AppendU16(version);
        AppendU32(libraryId);
        AppendU32(255);
        AppendU32(count);
        AppendU32(flags);
        return at;
    }
    // A fixed entry; name is stored as given, cut to 129 bytes, zero-filled (unterminated when
    // it has 129 bytes or more). position is stored as given (no mask).
    std::uint32_t AppendFixedEntry(const std::string& name, std::uint32_t position, std::uint16_t kind)
    {
        const std::uint32_t at = size();
        std::string field = name.substr(0, kFixedNameSize);
        field.resize(kFixedNameSize, '\0');
        AppendBytes(field);
        AppendU32(position);
        AppendU16(kind);
        return at;
    }
    // A variable entry; lengthField overrides the stored length (default 10 + 2 x units).
    std::uint32_t AppendVariableEntry(const std::string& utf8Name, std::uint32_t position, std::uint16_t kind,
                                      std::optional<std::uint16_t> lengthField = std::nullopt)
    {
        const std::u16string units = ToUtf16(utf8Name);
        const std::uint32_t at = size();
        AppendU16(lengthField ? *lengthField : static_cast<std::uint16_t>(10 + 2 * units.size()));
        AppendU32(position);
        AppendU16(kind);
        for (char16_t unit : units)
            AppendU16(static_cast<std::uint16_t>(unit));
        AppendU16(0);
        return at;
    }
    // Item header of the kind (2, 3 or 4) followed by data; returns the header's position.
    std::uint32_t AppendItem(std::uint32_t kind, const std::string& itemData, std::uint16_t version = 273,
                             std::uint32_t libraryId = 0, std::uint8_t format = 1, std::uint32_t itemWord = 0)
    {
        const std::uint32_t at = size();
        const std::uint32_t length = static_cast<std::uint32_t>(itemData.size());
        AppendU32(kind == Base::kKindSample ? Base::kSampleMagic
                  : kind == Base::kKindPatch ? Base::kPatchMagic
                                             : Base::kGenericMagic);
        AppendU16(version);
        AppendU32(libraryId);
        AppendU32(255);
        if (kind == Base::kKindSample) {
            AppendU8(format);
            AppendU32(0);
            AppendU32(length);
            AppendU32(itemWord);
            AppendU32(0);
        } else if (kind == Base::kKindPatch) {
            AppendU8(format);
            AppendU32(0);
            AppendU32(length); // item word 1; the patch carries its own length
            AppendU32(itemWord);
        } else {
            AppendU32(length);
            AppendU32(0);
        }
        AppendBytes(itemData);
        return at;
    }

    static std::u16string ToUtf16(const std::string& s)
    {
        std::u16string out;
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            std::uint32_t cp = c;
            std::size_t n = 1;
            if (c >= 0xF0) {
                cp = c & 0x07u;
                n = 4;
            } else if (c >= 0xE0) {
                cp = c & 0x0Fu;
                n = 3;
            } else if (c >= 0xC0) {
                cp = c & 0x1Fu;
                n = 2;
            }
            for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
            i += n;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(cp));
            }
        }
        return out;
    }
};

namespace detail {

inline void layOut(Image& image, const Node& folder, const std::string& path,
                   std::vector<std::pair<std::uint32_t, const Node*>>& links)
{
    const std::uint32_t record =
        image.AppendFolderHeader(folder.version, static_cast<std::uint32_t>(folder.children.size()), folder.flags,
                                 folder.libraryId);
    image.records[path] = record;
    image.folders[path] = record;
    const bool fixed = folder.version == Base::kFixedEntryVersion;
    std::vector<std::uint32_t> positionFields;
    for (const Node& child : folder.children) {
        const std::string childPath = path.empty() ? child.name : path + "/" + child.name;
        const std::uint16_t kind = static_cast<std::uint16_t>(child.kind);
        const std::uint32_t at = fixed ? image.AppendFixedEntry(child.name, 0, kind)
                                       : image.AppendVariableEntry(child.name, 0, kind);
        image.entries[childPath] = at;
        positionFields.push_back(at + (fixed ? static_cast<std::uint32_t>(kFixedNameSize) : 2u));
    }
    for (std::size_t i = 0; i < folder.children.size(); ++i) {
        const Node& child = folder.children[i];
        const std::string childPath = path.empty() ? child.name : path + "/" + child.name;
        if (child.linkTo) {
            links.emplace_back(positionFields[i], &child);
            continue;
        }
        std::uint32_t at = 0;
        if (child.kind == Base::kKindFolder) {
            at = image.size();
            layOut(image, child, childPath, links);
        } else {
            at = image.AppendItem(child.kind, child.data, child.version, child.libraryId, child.format,
                                  child.itemWord);
            image.records[childPath] = at;
            image.data[childPath] = image.size() - static_cast<std::uint32_t>(child.data.size());
        }
        image.PutU32(positionFields[i], child.kind == Base::kKindSample ? at ^ kMonolithSamplePositionMask : at);
    }
}

} // namespace detail

// Lays out the tree whose root folder is root (its name is ignored) behind prefix.
inline Image Build(const Node& root, Order order = kLittle, const std::string& prefix = {})
{
    Image image(order);
    image.AppendBytes(prefix);
    std::vector<std::pair<std::uint32_t, const Node*>> links;
    detail::layOut(image, root, "", links);
    for (const auto& [field, node] : links) {
        const std::uint32_t target = image.records.at(*node->linkTo);
        image.PutU32(field, node->kind == Base::kKindSample ? target ^ kMonolithSamplePositionMask : target);
    }
    return image;
}

// Writes the image to name below folder, replacing it; returns the file's path (empty on failure).
inline std::filesystem::path WriteImageTo(const std::filesystem::path& folder, const std::string& name,
                                          const Image& image)
{
    const std::filesystem::path file = folder / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    return out ? file : std::filesystem::path();
}

#ifdef MONOLITH_IMAGE_HAS_TEMP_DIR
// Writes the image to name below a temporary folder; returns the file's path.
inline std::filesystem::path WriteImage(const tessora::test::TempDir& dir, const std::string& name, const Image& image)
{
    return dir.write(name, image.str());
}
#endif

} // namespace monolith_image
