#pragma once
// OV::GP::URLRef: an immutable URL value, the library's stand-in for the system's URL objects.
// Holds the URL's bytes as spelled (percent-escapes intact), or none. Converts file-system paths
// (POSIX, or HFS through the volume mapping) to file URLs and back. A plain value; any thread.

#include <optional>
#include <string>

#include "gp/CharSequence.h"
#include "platform/CatalogInfo.h"

namespace OV::GP {

class URLRef {
public:
    enum ePathStyle { kPOSIXPathStyle = 0, kHFSPathStyle = 1 };

    URLRef() = default;

    // A file URL of the path; a directory URL (ending in "/") when isDirectory. None for an
    // empty path, a path that is not UTF-8, or an HFS path that maps to no POSIX path.
    static URLRef createWithFileSystemPath(std::string const& path, ePathStyle style, bool isDirectory);
    // Any bytes; characters not allowed in a URL are percent-escaped. None for an empty text.
    static URLRef createWithBytes(CharSequence<char> const& bytes);
    // Strict: none when the text holds characters not allowed in a URL or a broken "%" escape.
    static URLRef createWithString(std::string const& text);

    bool isNull() const { return !m_bytes; }
    explicit operator bool() const { return m_bytes.has_value(); }
    // The bytes as stored; empty for none.
    std::string bytes() const { return m_bytes ? *m_bytes : std::string(); }
    bool isFileURL() const;
    bool isDirectory() const;

    // The file-system path of a file URL (or of a relative URL without scheme); false for
    // other schemes, for escapes that do not decode to UTF-8, or when no path can be made.
    bool copyFileSystemPath(ePathStyle style, std::string& path) const;
    // True when the URL names an existing item.
    bool getFSRef(platform::FileRef& ref) const;

private:
    explicit URLRef(std::string bytes) : m_bytes(std::move(bytes)) {}
    std::optional<std::string> m_bytes;
};

} // namespace OV::GP
