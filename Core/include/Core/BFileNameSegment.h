#pragma once
// BFileNameSegment: one typed element of a BFileName path: a kind, a 16-bit flags word and an
// interned name. Names are interned process-wide (one immutable std::string per distinct text,
// never released), so equal names have identical handles. A segment is a small trivially
// copyable value; the interning set is guarded by its own mutex, so segments may be made on any
// thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class BString;
namespace OV::GP {
class Stream;
}

class BFileNameSegment {
public:
    enum Kind : std::int16_t {
        kPlaceholder = 0,   // a character the text reader did not recognise
        kVolume = 1,        // root, drive letter or volume name
        kFolder = 2,
        kParent = 3,        // ".."
        kFile = 4,
        kLibraryOld = 5,    // library marker of the old binary form; read as kLibrary
        kFactory = 6,       // the rest is relative to the factory content folder
        kUnused = 7,
        kMonolith = 8,      // a monolith container; the rest is the path inside it
        kContainer = 9,     // a platform container file; the rest names the item inside
        kLibrary = 10,      // library marker, the library identifier in the flags
        kContent = 11,      // the rest is relative to a library's content folder
    };

    using Name = const std::string*;

    BFileNameSegment() noexcept : m_name(emptyName()) {}
    BFileNameSegment(std::int16_t kind, Name name, std::uint16_t flags = 0) noexcept
        : m_name(name), m_kind(kind), m_flags(flags)
    {
    }

    // The handle of the empty text.
    static Name emptyName() noexcept;
    // The handle of text exactly as given (no normalisation).
    static Name Intern(std::string_view text);

    void Clone(const BFileNameSegment& other) noexcept { *this = other; }

    std::int16_t GetKind() const noexcept { return m_kind; }
    void SetKind(std::int16_t kind) noexcept { m_kind = kind; }
    std::uint16_t GetFlags() const noexcept { return m_flags; }
    void SetFlags(std::uint16_t flags) noexcept { m_flags = flags; }
    Name GetName() const noexcept { return m_name; }
    void SetName(Name name) noexcept { m_name = name; }
    const std::string& GetNameUnicode() const noexcept { return *m_name; }
    // Whether the kind carries a name in the stored forms.
    bool HasNamedKind() const noexcept;
    // Kinds that make the rest of a path relative to a library or the factory folder.
    bool IsMarker() const noexcept;
    // "<<<name>>>" (longer than five characters) becomes a monolith segment named name.
    bool ResolveManualMonolithPath();

    // Name = the interned precomposed form of the UTF-8 text (null gives the empty name).
    void SetNameFromUnicode(const char* utf8);
    // Converts text to UTF-8 (from the code page unless isUTF8), precomposes it and appends it
    // to the name (atEnd) or puts it in front.
    void AppendToNameFromOSCodePage(const char* text, bool atEnd, bool isUTF8);

    // Text after the last "." of the name in the file-system form; no text without a ".".
    BString GetExtension() const;
    // Cuts the name at its last "." unless there is none or it is the first character.
    void DropExtension();
    static std::string DropExtension(const std::string& name);

    // New-style text of this segment, appended to out.
    void Store(std::string& out) const;
    // Reads one segment text from text (at most available characters, never past a zero
    // byte) and returns the characters consumed (at least 1 when available > 0).
    int Retrieve(const char* text, std::size_t available, bool raw);

    // Escaped form of a UTF-8 name; out is cleared first unless append.
    static void WriteToASCIIStream(std::string& out, const std::string& name, bool append);
    // Unescapes count characters of text into UTF-8 (raw: code-page bytes, unescaped).
    static void ReadFromASCIIStream(std::string& out, const char* text, int count, bool raw);
    // Number of characters WriteToASCIIStream writes for name.
    static int GetASCIIStreamLength(const std::string& name);
    // Up to four hexadecimal digits; a non-digit ends the number with the last shift kept.
    static std::uint16_t Read4DigitHexNumber(const char* text);

    // Binary stream form of one segment.
    bool Store(OV::GP::Stream& stream) const;
    bool Retrieve(OV::GP::Stream& stream);

private:
    Name m_name;
    std::int16_t m_kind = kPlaceholder;
    std::uint16_t m_flags = 0;
};
