#pragma once
// The system clipboard as typed items of bytes. Types are the program's format names: text
// ("orvane.unicodetext", UTF-8 bytes) and file lists ("orvane.filelist", one URL per item) are
// exchanged under the desktop's own targets (UTF8_STRING and text/plain, text/uri-list) so that
// other programs read and offer them; any other type is a target of its own name. Without a
// display the clipboard is process-local. Main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Pasteboard {
public:
    static constexpr const char* kText = "orvane.unicodetext";
    static constexpr const char* kFileList = "orvane.filelist";

    using Bytes = std::vector<std::uint8_t>;
    struct Entry {
        std::string type;
        std::vector<Bytes> items;
    };

    Pasteboard() = delete;

    // Replaces the whole content; no entries empties the clipboard.
    static bool write(std::vector<Entry> entries);
    // The items of a type; false when the clipboard offers none.
    static bool read(const std::string& type, std::vector<Bytes>& items);
    static bool contains(const std::string& type);
    // Whether the content now on the clipboard was put there by this process.
    static bool isOwnedByThisProcess();

    // The text/uri-list wire form: URLs joined by CR LF; and back, skipping comments and blanks.
    static Bytes joinUriList(const std::vector<Bytes>& urls);
    static std::vector<Bytes> splitUriList(const std::uint8_t* data, std::size_t size);
};

} // namespace platform
