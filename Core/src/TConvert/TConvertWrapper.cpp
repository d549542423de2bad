/*
 * Turns a sampler object record into tagged text and back. ToString writes a '#', nine fixed-width
 * fields and up to two length-prefixed blocks; factory walks such a text key by key and wraps the
 * record it filled. The reading helpers share one cursor, which take moves on, so a field starts
 * where the previous one ended. The path edits go through one template that rewrites the stored
 * path in place.
 */
#include "Core/TConvert/TConvertWrapper.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "Core/BFileName.h"
#include "Core/BString.h"

namespace {

// Gives -1 for a character that is no hex digit, which readHex uses as its stop sign; 'b' gives 1
// + 10 = 11.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Up to `width` characters of text from p (fewer at the end of the text); p moves past them.
std::string_view take(const char*& p, std::size_t width)
{
    std::size_t n = 0;
    // Stopping on the terminator, not behind it, lets the loop in factory end on a cut-off text.
    while (n < width && p[n] != '\0')
        ++n;
    const std::string_view field(p, n);
    p += n;
    return field;
}

// The digits up to the first character that is not one; the rest of the field is ignored.
std::uint32_t readHex(std::string_view field)
{
    std::uint32_t value = 0;
    for (char c : field) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        // "1f" gives 1 * 16 + 15 = 31. Eight digits, the widest field factory passes, just fill 32
        // bits.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::size_t readDecimal(std::string_view field)
{
    std::size_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// Any character but "0" sets a flag; a text that ends before it leaves the flag clear.
bool readFlag(std::string_view field)
{
    return !field.empty() && field != "0";
}

// A path or name block: the text as a path value in its new-style form.
void appendBlock(std::string& out, char marker, const std::string& text)
{
    // An empty text gets no block at all, so factory leaves that member at its default.
    if (text.empty())
        return;
    BFileName value;
    value.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
    const BString stored = value.ToNewStylePath();
    const std::string body(stored.c_str());
    char head[8];
    // The count is in bytes and padded to the four digits readBlock takes: a 12-byte path gives
    // "P0012". Marker, digits and terminator need 6 of the 8 bytes.
    std::snprintf(head, sizeof head, "%c%04d", marker, static_cast<int>(body.size() % 10000));
    out += head;
    out += body;
}

// Reverses appendBlock once the marker is consumed: four digits of length, then that many bytes. A
// path that ends up with a converter yields an empty text.
std::string readBlock(const char*& p)
{
    const std::size_t length = readDecimal(take(p, 4));
    const std::string body(take(p, length));
    BFileName value;
    value.FromNewStylePath(BString(body.c_str()), false);
    std::string text;
    if (value.GetConverter() == nullptr)
        value.ToOSPathUnicode(text, BFileName::kStylePosix);
    return text;
}

} // namespace

// Null for a text without the leading '#' or with an unknown key; otherwise a newly allocated
// wrapper. A lone "#" gives a record of defaults.
TConvertWrapper* TConvertWrapper::factory(const char* text)
{
    if (text == nullptr || text[0] != '#')
        return nullptr;
    SamplerObject object;
    const char* p = text + 1;
    while (*p != '\0') {
        const char key = *p++;
        // Keys are case-sensitive ('p' is an id, 'P' the path block) and may come in any order; a
        // repeated key overwrites the earlier value.
        switch (key) {
        case 'p': object.idP = readHex(take(p, 8)); break;
        case 'v': object.idV = readHex(take(p, 8)); break;
        case 'l': object.idL = readHex(take(p, 8)); break;
        case 's': object.idS = readHex(take(p, 8)); break;
        case 't': object.type = readHex(take(p, 8)); break;
        case 'f': object.idF = readHex(take(p, 8)); break;
        case 'h': object.hasSubObjects = readFlag(take(p, 1)); break;
        case 'c': object.inContainerPane = readFlag(take(p, 1)); break;
        case 'r': object.subContainersOnly = readFlag(take(p, 1)); break;
        case 'P': object.path = readBlock(p); break;
        case 'N': object.name = readBlock(p); break;
        default: return nullptr;
        }
    }
    return new TConvertWrapperImpl(object);
}

TConvertWrapper* TConvertWrapperImpl::GetCopy() const
{
    return new TConvertWrapperImpl(m_object);
}

// Round trip for the path edits: parse the stored text, apply edit, store the result. Once the
// path has been cleared, later edits return at the first check.
template <typename Edit>
void TConvertWrapperImpl::EditPath(Edit edit)
{
    if (m_object.path.empty() || !m_object.IsFilesystemContainer())
        return;
    BFileName path;
    path.FromOSPathUnicode(m_object.path.c_str(), BFileName::kStylePosix);
    edit(path);
    // A path that became virtual itself has no plain text form.
    if (path.GetConverter())
        m_object.path.clear();
    else
        path.ToString(m_object.path, BFileName::kStylePosix, false);
}

void TConvertWrapperImpl::MakeAbsolute(const BFileName& base)
{
    EditPath([&](BFileName& path) { path.MakeAbsolute(base); });
}

void TConvertWrapperImpl::Flatten()
{
    EditPath([](BFileName& path) { path.Flatten(); });
}

void TConvertWrapperImpl::MakeRelative(const BFileName& base)
{
    EditPath([&](BFileName& path) { path.MakeRelative(base); });
}

bool TConvertWrapperImpl::ShowInContainerPane() const
{
    return m_object.inContainerPane;
}

BString TConvertWrapperImpl::ToString() const
{
    char head[128];
    // The ids are zero-padded because the reader takes exactly eight characters for each. With
    // 32-bit ids the head is 1 + 6 * 9 + 3 * 2 = 61 characters, well inside the buffer.
    std::snprintf(head, sizeof head, "#p%08xv%08xl%08xs%08xt%08xf%08xh%dc%dr%d", m_object.idP, m_object.idV,
                  m_object.idL, m_object.idS, m_object.type, m_object.idF, m_object.hasSubObjects ? 1 : 0,
                  m_object.inContainerPane ? 1 : 0, m_object.subContainersOnly ? 1 : 0);
    std::string text = head;
    appendBlock(text, 'P', m_object.path);
    appendBlock(text, 'N', m_object.name);
    return BString(text.c_str());
}

bool TConvertWrapperImpl::IsEqual(const TConvertWrapper& other) const
{
    // Compares the whole records, so wrappers of different concrete classes can be equal.
    return m_object == other.GetCSO();
}
