/*
 * Builds URLs from paths, raw bytes or strings and turns file URLs back into paths. The factories
 * return an empty URLRef for input they cannot use, and the readers answer false for one. Reading
 * a path first cuts it out of the URL while still escaped and only then decodes it, so an escaped
 * "?" or "#" remains part of the name. A trailing "/" is what marks a directory; the disk is not
 * consulted for it.
 */
#include "gp/URLRef.h"

#include "gp/StringUtil.h"
#include "platform/Folders.h"

namespace OV::GP {

namespace {

// Characters a path keeps unescaped in a file URL. ";" "?" "#" and "%" would change how the URL
// is read, so they are escaped with everything outside ASCII.
bool keepInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '/': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case '=': case ':': case '@':
        return true;
    default:
        return false;
    }
}

// Characters that may appear as they are in URL text (RFC 3986 reserved and unreserved).
bool allowedInUrl(unsigned char c)
{
    if (keepInPath(c))
        return true;
    switch (c) {
    case ';': case '?': case '#': case '[': case ']':
        return true;
    default:
        return false;
    }
}

// Takes an unsigned char so that bytes from 0x80 up give a valid index: 0xC3 becomes "%C3".
void appendEscaped(std::string& out, unsigned char c)
{
    static char const digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0x0F];
}

// Strict percent-decoding of a URL's path; false on a broken escape.
bool percentDecode(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" decodes to "A", while "%4" at the end fails.
        if (i + 2 >= text.size())
            return false;
        int hi = StringUtil::hexDigitValue(text[i + 1]);
        int lo = StringUtil::hexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    return true;
}

bool isUtf8(std::string const& text)
{
    return StringUtil::fromUTF_filter(text) == text;
}

// Where the scheme ends: the ":" of a leading scheme name, or npos for a relative URL.
std::size_t schemeEnd(std::string const& url)
{
    // "file:/a" gives 4. "a/b:c" gives npos because the "/" comes before the colon, and "1a:b"
    // because a scheme cannot begin with a digit.
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':')
            return i == 0 ? std::string::npos : i;
        bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!schemeChar)
            return std::string::npos;
    }
    return std::string::npos;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The still-escaped path of a file URL or of a relative URL; false for other URLs.
bool escapedPath(std::string const& url, std::string& path)
{
    std::string_view rest = url;
    std::size_t colon = schemeEnd(url);
    if (colon != std::string::npos) {
        if (!equalsNoCase(rest.substr(0, colon), "file"))
            return false;
        rest.remove_prefix(colon + 1);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            std::size_t slash = rest.find('/');
            std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !equalsNoCase(host, "localhost"))
                return false;
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        }
    }
    // Only a literal "?" or "#" ends the path; "%3F" passes through and is decoded later.
    std::size_t end = rest.find_first_of("?#");
    path.assign(rest.substr(0, end));
    return true;
}

} // namespace

URLRef URLRef::createWithFileSystemPath(std::string const& text, ePathStyle style, bool isDirectory)
{
    std::string path = StringUtil::fromUTF_filter(text);
    if (path.empty())
        return {};
    if (style == kHFSPathStyle) {
        path = platform::hfsToPosixPath(path);
        if (path.empty())
            return {};
    }
    // Reduces trailing slashes so that isDirectory alone decides: "/a//" becomes "/a/" or "/a".
    // The root keeps its slash in both cases, which is why the next step tests for one.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (isDirectory && path.back() != '/')
        path += '/';

    std::string url = path.front() == '/' ? "file://" : "";
    for (unsigned char c : path) {
        if (keepInPath(c))
            url += static_cast<char>(c);
        else
            appendEscaped(url, c);
    }
    // A relative path whose first component holds a ":" would read as a scheme.
    if (path.front() != '/' && schemeEnd(url) != std::string::npos)
        url = "./" + url;
    return URLRef(std::move(url));
}

// Repairs its input where createWithString() refuses it: characters not allowed in a URL are
// escaped. A "%" that starts a complete escape is kept, any other becomes "%25", so "%41" stays
// and "100%" turns into "100%25".
URLRef URLRef::createWithBytes(CharSequence<char> const& bytes)
{
    if (bytes.empty())
        return {};
    std::string url;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        bool escape = c == '%' ? !(i + 2 < bytes.size() && StringUtil::hexDigitValue(bytes[i + 1]) >= 0 && StringUtil::hexDigitValue(bytes[i + 2]) >= 0)
                               : !allowedInUrl(c);
        if (escape)
            appendEscaped(url, c);
        else
            url += static_cast<char>(c);
    }
    return URLRef(std::move(url));
}

// Accepts only text that is already properly escaped and stores it unchanged.
URLRef URLRef::createWithString(std::string const& text)
{
    if (text.empty())
        return {};
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || StringUtil::hexDigitValue(text[i + 1]) < 0 || StringUtil::hexDigitValue(text[i + 2]) < 0)
                return {};
            i += 2;
        } else if (!allowedInUrl(c)) {
            return {};
        }
    }
    return URLRef(text);
}

// A relative URL has no scheme and so is not a file URL, although copyFileSystemPath() accepts it.
bool URLRef::isFileURL() const
{
    if (!m_bytes)
        return false;
    std::size_t colon = schemeEnd(*m_bytes);
    return colon != std::string::npos && equalsNoCase(std::string_view(*m_bytes).substr(0, colon), "file");
}

bool URLRef::isDirectory() const
{
    std::string path;
    // Looks at the escaped text, so a final "%2F" does not count as a directory slash.
    return m_bytes && escapedPath(*m_bytes, path) && !path.empty() && path.back() == '/';
}

// Writes to out only on success. Fails for other schemes, foreign hosts, broken escapes, an empty
// path and bytes that are not UTF-8, such as "%FF".
bool URLRef::copyFileSystemPath(ePathStyle style, std::string& out) const
{
    std::string escaped;
    if (!m_bytes || !escapedPath(*m_bytes, escaped))
        return false;
    std::string path;
    if (!percentDecode(escaped, path) || path.empty() || !isUtf8(path))
        return false;
    // A path of just "./" is left alone here, as removing it would leave nothing; the loop below
    // makes it ".".
    if (path.compare(0, 2, "./") == 0 && path.size() > 2)
        path.erase(0, 2);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (style == kHFSPathStyle) {
        path = platform::posixToHfsPath(path);
        if (path.empty())
            return false;
    }
    out = std::move(path);
    return true;
}

bool URLRef::getFSRef(platform::FileRef& ref) const
{
    std::string path;
    // The scheme is checked first because copyFileSystemPath() would also return a path for a
    // relative URL.
    if (!isFileURL() || !copyFileSystemPath(kPOSIXPathStyle, path))
        return false;
    return platform::makeFileRef(path, ref);
}

} // namespace OV::GP
