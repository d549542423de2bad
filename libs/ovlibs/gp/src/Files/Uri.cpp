/*
 * Converts between FileName values, URL text and HFS-style paths through the URLRef that URI and
 * URI2 each hold in m_url. The create methods and FileName constructors fill m_url, and the
 * getters report failure, or a default FileName, while it is null. URI::getFileName relies on
 * getFileNameString, which checks the percent-decoded bytes as UTF-8 before asking for a path.
 * URI2::getAsFileName tries a file system reference first.
 */
#include "gp/Uri.h"

#include "Precomposed.h"
#include "gp/StringUtil.h"
#include "gp/DebugTrace.h"
#include "gp/FileName.h"

namespace OV::GP {

namespace {

// Lead-byte check only: over-long forms and encoded surrogates pass, as the path conversion
// that follows deals with those.
bool isLeadByteWellFormed(std::string const& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i++]);
        int follow;
        // The high bits tell how many 10xxxxxx bytes must follow: 0xE2 & 0xF0 is 0xE0, so two. A
        // stray continuation byte such as 0x82 matches no case and fails.
        if (lead < 0x80)
            follow = 0;
        else if ((lead & 0xE0) == 0xC0)
            follow = 1;
        else if ((lead & 0xF0) == 0xE0)
            follow = 2;
        else if ((lead & 0xF8) == 0xF0)
            follow = 3;
        else
            return false;
        for (; follow > 0; --follow, ++i) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                return false;
        }
    }
    return true;
}

} // namespace

namespace util {

std::string decodeURI(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            int hi = i + 1 < text.size() ? StringUtil::hexDigitValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? StringUtil::hexDigitValue(text[i + 2]) : -1;
            // The "decodeURI" trace group is off unless a developer enables it; the warning
            // carries nothing a user could act on.
            if (hi < 0 || lo < 0) {
                if (DebugTrace::isGroupEnabled("decodeURI"))
                    DebugTrace::printLine("decodeURI", "Warning: could not decode URI " + text);
                return {};
            }
            // For "%2B" hi is 2 and lo is 11, which gives 0x2B, a '+'. It is appended directly, so
            // it does not turn into a space as a literal '+' does below.
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += c == '+' ? ' ' : c;
        }
    }
    return out;
}

} // namespace util

URI::URI(FileName const& name)
{
    createFileLocation(name);
}

void URI::createFileLocation(FileName const& name)
{
    m_url = URLRef::createWithFileSystemPath(name.getFull(), URLRef::kHFSPathStyle, name.getMode() == FileName::kFolder);
}

bool URI::createCanonicalLocation(CharSequence<char> const& text)
{
    m_url = URLRef::createWithBytes(text);
    return !m_url.isNull();
}

// path is cleared when the decoded bytes are malformed but left untouched when the URL is null or
// yields no path, so go by the return value.
bool URI::getFileNameString(std::string& path) const
{
    if (m_url.isNull())
        return false;
    if (!isLeadByteWellFormed(util::decodeURI(m_url.bytes()))) {
        path.clear();
        return false;
    }
    std::string hfs;
    if (!m_url.copyFileSystemPath(URLRef::kHFSPathStyle, hfs))
        return false;
    path = DETAIL::toPrecomposed(hfs);
    return true;
}

bool URI::getFileName(FileName& name) const
{
    std::string path;
    if (!getFileNameString(path))
        return false;
    name.setFull(path);
    return true;
}

URI2::URI2(FileName const& name)
{
    createFromFilename(name);
}

bool URI2::createFromFilename(FileName const& name)
{
    m_url = URLRef::createWithFileSystemPath(name.getFull(), URLRef::kHFSPathStyle, name.getMode() == FileName::kFolder);
    return true;
}

bool URI2::createFromString(std::string const& text, bool /*flag*/)
{
    m_url = URLRef();
    if (text.empty())
        return false;
    // Passing through c_str() cuts the text at its first NUL, which a std::string may contain.
    m_url = URLRef::createWithString(std::string(text.c_str()));
    return true;
}

FileName URI2::getAsFileName() const
{
    FileName name;
    if (m_url.isNull())
        return name;
    platform::FileRef ref;
    // Once the URL resolves to a reference, the path form below is not tried, even if
    // setFullFromFSRef fails.
    if (m_url.getFSRef(ref)) {
        if (!name.setFullFromFSRef(ref, nullptr, false))
            name.clear();
        return name;
    }
    std::string path;
    if (m_url.copyFileSystemPath(URLRef::kHFSPathStyle, path))
        name.setFull(path);
    return name;
}

} // namespace OV::GP
