/*
 * Converts single path segments between memory and their two stored forms, a letter-coded ASCII
 * text and a binary stream. Names are handles into one process-wide table guarded by a mutex, so
 * equal texts share one handle. Names read from either form are precomposed before they are
 * interned. The text reader returns how many characters a segment took, and its caller uses that
 * to find the next one. Writer and reader share fixed field positions and length rules, so a
 * change on one side needs the same change on the other.
 */
#include "Core/BFileNameSegment.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "gp/Hash.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "gp/StringUtil.h"

namespace {

// The process-wide interning set. Created on first use and deliberately never destroyed:
// handles must stay valid in static destructors of other objects that hold paths.
struct InternTable {
    // Guards the map only. The strings are not modified after insertion, so reading a name through
    // its handle needs no lock.
    std::mutex mutex;
    // Keyed by hash, and a multimap because two different texts may have the same hash; Intern
    // therefore compares the text itself.
    std::unordered_multimap<std::uint64_t, const std::string*> names;
};

InternTable& internTable()
{
    // The language runs this initialization once even when several threads arrive together, and a
    // static pointer has no destructor that could free the table at exit.
    static InternTable* table = new InternTable();
    return *table;
}

// Takes each decimal digit as a hexadecimal one: 123 becomes 1 * 256 + 2 * 16 + 3, which is 0x123.
// The thousands may reach 15, so 12345 becomes 0xC345.
std::uint16_t fromBinaryCodedDecimal(unsigned d)
{
    return static_cast<std::uint16_t>(((d / 1000) % 16) * 4096 + ((d % 1000) / 100) * 256 + ((d % 100) / 10) * 16 + d % 10);
}

bool streamUsable(OV::GP::Stream& stream)
{
    // The end state counts as usable, so a read that takes exactly the last bytes is not reported
    // as a failure.
    OV::GP::IStorage* storage = stream.getStorage();
    return storage && (storage->getState() == OV::GP::IStorage::eStateGood || storage->getState() == OV::GP::IStorage::eStateEnd);
}

// An accented letter can be one code point or a letter plus a combining mark. Composing first
// gives both spellings the same handle.
BFileNameSegment::Name internPrecomposed(const std::string& utf8)
{
    std::string composed;
    BUnicode::ConvertToPrecomposed(composed, utf8);
    return BFileNameSegment::Intern(composed);
}

// Bounded view of a segment text: characters past the end read as the terminator.
class TextCursor {
public:
    // Borrows the text without copying it, so the text must outlive the cursor.
    TextCursor(const char* text, std::size_t available) : m_text(text), m_available(available) {}

    char at(std::size_t i) const { return i < m_available ? m_text[i] : '\0'; }
    std::size_t available() const { return m_available; }
    // Stops at the end of the text, so a start position beyond it still gives a valid pointer, to
    // be used with the count of 0 from clampCount.
    const char* ptr(std::size_t i) const { return m_text + (i < m_available ? i : m_available); }
    // Characters of [start, start + count) that lie inside the text.
    int clampCount(std::size_t start, int count) const
    {
        // With 10 characters available, a start of 4 and a count of 12 give 6.
        if (count <= 0 || start >= m_available)
            return 0;
        return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), m_available - start));
    }
    // A decimal number read from exactly three characters with atoi; never negative.
    int number(std::size_t start) const
    {
        // Positions past the end read as terminators, so a text cut off after "12" still gives 12.
        // Parsing stops at the first character that is no digit: "1a2" gives 1.
        char digits[4] = {at(start), at(start + 1), at(start + 2), '\0'};
        for (int i = 0; i < 3; ++i)
            if (digits[i] == '\0')
                break;
        int value = std::atoi(digits);
        return value < 0 ? 0 : value;
    }

private:
    const char* m_text;
    std::size_t m_available;
};

} // namespace

BFileNameSegment::Name BFileNameSegment::emptyName() noexcept
{
    // Interned once and kept, so later calls need neither the table nor its lock.
    static const Name empty = Intern(std::string_view());
    return empty;
}

BFileNameSegment::Name BFileNameSegment::Intern(std::string_view text)
{
    // Hashing happens before the lock is taken, which keeps the time under the lock short.
    const std::uint64_t key = ::CityHash64(text.data(), text.size());
    InternTable& table = internTable();
    // Search and insertion must stay under one lock. Otherwise two threads could both miss the
    // same text and add it twice, and equal names would no longer share a handle.
    std::lock_guard<std::mutex> lock(table.mutex);
    auto [first, last] = table.names.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (*it->second == text)
            return it->second;
    const std::string* name = new std::string(text);
    table.names.emplace(key, name);
    return name;
}

// Decides in both binary methods whether a name follows the kind byte, so changing this list
// changes the stream format.
bool BFileNameSegment::HasNamedKind() const noexcept
{
    return m_kind == kVolume || m_kind == kFolder || m_kind == kFile || m_kind == kMonolith || m_kind == kContainer;
}

bool BFileNameSegment::IsMarker() const noexcept
{
    return m_kind == kLibraryOld || m_kind == kFactory || m_kind == kLibrary || m_kind == kContent;
}

void BFileNameSegment::SetNameFromUnicode(const char* utf8)
{
    m_name = utf8 ? internPrecomposed(utf8) : emptyName();
}

void BFileNameSegment::AppendToNameFromOSCodePage(const char* text, bool atEnd, bool isUTF8)
{
    std::string converted;
    BUnicode::OSCodePageToUnicode(converted, text, isUTF8);
    if (converted.empty())
        return;
    // The joined text is composed as a whole, because a combining mark at the start of one part
    // may belong to the last letter of the other.
    m_name = internPrecomposed(atEnd ? *m_name + converted : converted + *m_name);
}

BString BFileNameSegment::GetExtension() const
{
    if (m_name->empty())
        return BString();
    std::string fs;
    BUnicode::UnicodeToOSCodePage(fs, *m_name, true);
    const std::size_t dot = fs.rfind('.');
    if (dot == std::string::npos)
        return BString();
    // A leading dot counts here, unlike in DropExtension: ".cfg" has the extension "cfg". A name
    // ending in a dot has an empty one.
    return BString(fs.c_str() + dot + 1);
}

void BFileNameSegment::DropExtension()
{
    const std::size_t dot = m_name->rfind('.');
    // Only the last extension goes, so "a.b.c" becomes "a.b". A dot at position 0 is kept, since
    // dropping it would leave no name.
    if (dot == std::string::npos || dot == 0)
        return;
    // The view points into the old interned text, which stays alive while the new name is looked
    // up.
    m_name = Intern(std::string_view(*m_name).substr(0, dot));
}

std::string BFileNameSegment::DropExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

void BFileNameSegment::WriteToASCIIStream(std::string& out, const std::string& name, bool append)
{
    if (!append)
        out.clear();
    // Holds a percent sign, four hexadecimal digits and the terminator.
    char escape[8];
    for (wchar_t cp : OV::GP::StringUtil::toWide(name)) {
        const auto code = static_cast<std::uint32_t>(cp);
        if (code < 32 || code >= 128) {
            // Only the low 16 bits fit the escape; code points above U+FFFF lose the rest.
            std::snprintf(escape, sizeof escape, "%%%04x", static_cast<unsigned>(code & 0xFFFF));
            out += escape;
        } else if (code == '%') {
            // Doubled so that the reader can tell a literal percent sign from the start of an
            // escape.
            out += "%%";
        } else {
            out += static_cast<char>(code);
        }
    }
}

// Must count exactly what WriteToASCIIStream writes, since Store puts this number in front of the
// text. "a%ü" counts 1 + 2 + 5 = 8 and is written as "a%%%00fc".
int BFileNameSegment::GetASCIIStreamLength(const std::string& name)
{
    int length = 0;
    for (wchar_t cp : OV::GP::StringUtil::toWide(name)) {
        const auto code = static_cast<std::uint32_t>(cp);
        length += (code < 32 || code >= 128) ? 5 : (code == '%' ? 2 : 1);
    }
    return length;
}

void BFileNameSegment::ReadFromASCIIStream(std::string& out, const char* text, int count, bool raw)
{
    out.clear();
    if (!text || count <= 0)
        return;
    // Raw text holds code page bytes without escapes, so percent signs are taken literally.
    if (raw) {
        const std::string bytes(text, static_cast<std::size_t>(count));
        BUnicode::OSCodePageToUnicode(out, bytes.c_str(), false);
        return;
    }
    std::u16string units;
    // No step below adds more than one unit per character read, so this is enough.
    units.reserve(static_cast<std::size_t>(count));
    int i = 0;
    while (i < count) {
        const char c = text[i];
        if (c == '%' && i + 1 < count && text[i + 1] == '%') {
            units.push_back(u'%');
            // Both signs are used up together, so "%%0041" reads as the text "%0041" and not as an
            // escape.
            i += 2;
        } else if (c == '%' && i + 5 <= count && OV::GP::StringUtil::hexDigitValue(text[i + 1]) >= 0 && OV::GP::StringUtil::hexDigitValue(text[i + 2]) >= 0 &&
                   OV::GP::StringUtil::hexDigitValue(text[i + 3]) >= 0 && OV::GP::StringUtil::hexDigitValue(text[i + 4]) >= 0) {
            // Escapes are gathered as UTF-16 units and converted together at the end, so a
            // surrogate pair written as two escapes is seen whole.
            units.push_back(static_cast<char16_t>(Read4DigitHexNumber(text + i + 1)));
            i += 5;
        } else {
            // An incomplete escape such as "%00f" at the end stays literal text. Going through
            // unsigned char keeps the byte 0xE9 at U+00E9 instead of extending its sign.
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            ++i;
        }
    }
    out = OV::GP::StringUtil::fromUTF<char16_t>(units.data(), units.size());
}

std::uint16_t BFileNameSegment::Read4DigitHexNumber(const char* text)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = OV::GP::StringUtil::hexDigitValue(text[i]);
        // ReadFromASCIIStream checks all four digits beforehand. For another caller, stopping
        // early leaves the last shift in place, so "1g" gives 0x10.
        if (digit < 0)
            break;
        value += static_cast<unsigned>(digit);
        if (i < 3)
            value <<= 4;
    }
    return static_cast<std::uint16_t>(value);
}

void BFileNameSegment::Store(std::string& out) const
{
    std::string name;
    BUnicode::ConvertToPrecomposed(name, *m_name);
    char field[16];
    // Writes the letter, the escaped length in at least three digits and then the text: the folder
    // "Kit" becomes "d003Kit".
    auto named = [&](const char* prefix, const char* suffix) {
        out += prefix;
        std::snprintf(field, sizeof field, "%03d", GetASCIIStreamLength(name));
        out += field;
        out += suffix;
        WriteToASCIIStream(out, name, true);
    };
    switch (m_kind) {
    case kVolume: named("v", ""); break;
    case kFolder: named("d", ""); break;
    case kParent: out += 'b'; break;
    // The length has to land at position 6, a second count at 9 and the text at 12, where Retrieve
    // looks for them. "a.b" becomes "F00000003000a.b".
    case kFile: named("F00000", "000"); break;
    case kLibraryOld:
    case kLibrary:
        // Three digits keep the form that stored texts hold; wider values take the "x" form,
        // since a fourth digit could not be told apart from the next segment's letter.
        if (m_flags < 0x1000)
            std::snprintf(field, sizeof field, "C%03x", static_cast<unsigned>(m_flags));
        else
            std::snprintf(field, sizeof field, "Cx%04x", static_cast<unsigned>(m_flags));
        out += field;
        break;
    case kFactory: out += 'k'; break;
    case kMonolith: named("m", ""); break;
    case kContainer: named("M", ""); break;
    case kContent: out += 'L'; break;
    default: break;
    }
}

// The result comes from the counts in the text and can exceed available when the text is cut off,
// so the caller must compare its new position with the end.
int BFileNameSegment::Retrieve(const char* text, std::size_t available, bool raw)
{
    if (!text || available == 0)
        return 0;
    // A segment text may carry a six-character prefix starting with "x"; it counts as consumed.
    if (text[0] == 'x') {
        // Nothing follows the prefix, so all of the text is consumed and the segment keeps its
        // present kind.
        if (available <= 6)
            return static_cast<int>(available);
        return 6 + Retrieve(text + 6, available - 6, raw);
    }
    const TextCursor cur(text, available);
    std::string name;
    auto readName = [&](std::size_t start, int count) {
        // The count covers escaped characters, not letters of the name. It is clamped, so a
        // damaged length cannot make the reader run past the text.
        ReadFromASCIIStream(name, cur.ptr(start), cur.clampCount(start, count), raw);
        m_name = internPrecomposed(name);
    };
    switch (cur.at(0)) {
    case 'v': {
        const int n = cur.number(1);
        m_kind = kVolume;
        if (n > 0)
            readName(4, n);
        return 4 + n;
    }
    case 'd':
    case 'g':
    case 's': {
        const int n = cur.number(1);
        m_kind = kFolder;
        readName(4, n);
        return 4 + n;
    }
    case 'a': {
        // One more character stands before the length here, which moves the digits to position 2
        // and the text to 5.
        const int n = cur.number(2);
        m_kind = kFolder;
        readName(5, n);
        return 5 + n;
    }
    case 'b': m_kind = kParent; return 1;
    case 'F': {
        const int n = cur.number(6);
        // The second count covers text behind the name that is skipped, not read, but has to be
        // part of the consumed length.
        const int e = cur.number(9);
        m_kind = kFile;
        readName(12, n);
        return 12 + n + e;
    }
    case 'f': {
        const int n = cur.number(1);
        const int e = cur.number(4);
        m_kind = kFile;
        readName(7, n);
        return 7 + n + e;
    }
    case 'C': {
        m_kind = kLibrary;
        // The long form has a fixed width of six: "Cx1a2b" gives 0x1A2B.
        if (cur.at(1) == 'x') {
            const char digits[5] = {cur.at(2), cur.at(3), cur.at(4), cur.at(5), '\0'};
            unsigned value = 0;
            for (int i = 0; i < 4 && OV::GP::StringUtil::hexDigitValue(digits[i]) >= 0; ++i)
                value = value * 16 + static_cast<unsigned>(OV::GP::StringUtil::hexDigitValue(digits[i]));
            m_flags = static_cast<std::uint16_t>(value);
            return 6;
        }
        unsigned value = 0;
        for (std::size_t i = 1; i <= 3 && OV::GP::StringUtil::hexDigitValue(cur.at(i)) >= 0; ++i)
            value = value * 16 + static_cast<unsigned>(OV::GP::StringUtil::hexDigitValue(cur.at(i)));
        // Older writers put a fourth digit here for values from 0x1000 on. Digits and "e" start
        // no segment, so they can only be that digit; other letters stay the next segment's.
        const char fourth = cur.at(4);
        if ((fourth >= '0' && fourth <= '9') || fourth == 'e' || fourth == 'E') {
            // "C1234" gives 0x1234 and takes five characters. In "C123d003Kit" the "d" starts the
            // folder segment, so the flags are 0x123 and four are taken.
            m_flags = static_cast<std::uint16_t>(value * 16 + static_cast<unsigned>(OV::GP::StringUtil::hexDigitValue(fourth)));
            return 5;
        }
        m_flags = static_cast<std::uint16_t>(value);
        return 4;
    }
    case 'c':
        m_kind = kLibrary;
        // The lower-case letter carries decimal digits that stand for hexadecimal ones, so "c123"
        // and "C123" give the same flags.
        m_flags = fromBinaryCodedDecimal(static_cast<unsigned>(cur.number(1)));
        return 4;
    case 'k': m_kind = kFactory; return 1;
    case 'm':
    case 'M': {
        const int n = cur.number(1);
        m_kind = cur.at(0) == 'm' ? kMonolith : kContainer;
        readName(4, n);
        return 4 + n;
    }
    case 'L': m_kind = kContent; return 1;
    // An unknown letter takes one character and becomes a placeholder, so reading goes on at the
    // next character.
    default: m_kind = kPlaceholder; return 1;
    }
}

bool BFileNameSegment::Store(OV::GP::Stream& stream) const
{
    // The kind comes first because it tells the reader what follows: a name, 16 bits of flags or
    // nothing.
    stream.writeS8(static_cast<std::int8_t>(m_kind));
    if (HasNamedKind())
        stream.writeWString(*m_name);
    else if (m_kind == kLibraryOld || m_kind == kLibrary)
        stream.writeS16(static_cast<std::int16_t>(m_flags));
    return streamUsable(stream);
}

bool BFileNameSegment::Retrieve(OV::GP::Stream& stream)
{
    m_kind = stream.readS8();
    if (HasNamedKind()) {
        m_name = internPrecomposed(stream.readWString());
    } else if (m_kind == kLibraryOld) {
        // The old form stored the identifier's hexadecimal digits as a decimal number.
        m_flags = fromBinaryCodedDecimal(stream.readU16());
        // From here on the segment is in the current form, so storing it again writes the new
        // layout.
        m_kind = kLibrary;
    } else if (m_kind == kLibrary) {
        // The cast undoes the signed write: 0xFFFF is stored as -1 and comes back as 0xFFFF.
        m_flags = static_cast<std::uint16_t>(stream.readS16());
    }
    // The members have been overwritten even if this is false, so a caller must not use the
    // segment after a failure.
    return streamUsable(stream);
}
