// The outer forms of a BFileName: new-style and old-style stored texts, the binary stream form,
// operating-system paths, the platform library's file name, portable paths and file references.
#include <cstdlib>
#include <cstring>

#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "gp/URLRef.h"

namespace {

using Seg = BFileNameSegment;
using OV::GP::URLRef;

constexpr std::size_t kMaxRefPath = 2048; // the buffer size file references are read into

bool streamUsable(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    return storage && (storage->getState() == OV::GP::IStorage::eStateGood || storage->getState() == OV::GP::IStorage::eStateEnd);
}

// Classic colon paths and POSIX paths translate through the URL layer, which knows the volume
// mapping (the boot volume is "/", other volumes their mount points).
bool colonToPosix(const std::string& colon, bool folder, std::string& posix)
{
    const URLRef url = URLRef::createWithFileSystemPath(colon, URLRef::kHFSPathStyle, folder);
    // True guarantees a non-empty text, which FromOSPathUnicode needs because it looks at the last
    // character.
    return url && url.copyFileSystemPath(URLRef::kPOSIXPathStyle, posix) && !posix.empty();
}

bool posixToColon(const std::string& posix, bool folder, std::string& colon)
{
    const URLRef url = URLRef::createWithFileSystemPath(posix, URLRef::kPOSIXPathStyle, folder);
    // ToString likewise reads the last character of the result, so an empty text has to count as a
    // failure.
    return url && url.copyFileSystemPath(URLRef::kHFSPathStyle, colon) && !colon.empty();
}

char separatorOf(short style)
{
    return style == BFileName::kStyleWindows ? '\\' : (style == BFileName::kStyleColon ? ':' : '/');
}

std::string toUTF8(const char* text, short style)
{
    std::string out;
    // POSIX text is taken as UTF-8, the other styles as code page text; ToCodePage makes the same
    // distinction in the other direction.
    BUnicode::OSCodePageToUnicode(out, text, style == BFileName::kStylePosix);
    return out;
}

} // namespace

// New-style text --------------------------------------------------------------------------------

BString BFileName::ToNewStylePath() const
{
    if (m_converter)
        return m_converter->ToString();
    // The leading sign tells a segment text from a converter text, which starts with "#".
    // /Kit/a.wav becomes "@v000d003KitF00000005000a.wav".
    std::string text = "@";
    for (std::size_t i = 0; i < m_size; ++i)
        m_data[i].Store(text);
    return BString(text.c_str());
}

void BFileName::FromNewStylePath(const BString& text, bool raw)
{
    // Clearing first means that a null text or an unknown leading sign leaves an empty path.
    CleanUp();
    const char* t = text.c_str();
    if (!t)
        return;
    if (t[0] == '#') {
        SetConverter(TConvertWrapper::factory(t));
        return;
    }
    if (t[0] != '@')
        return;
    const std::size_t length = std::strlen(t);
    std::size_t pos = 1;
    while (pos < length) {
        Seg segment;
        const int consumed = segment.Retrieve(t + pos, length - pos, raw);
        AppendSegment(segment);
        // Advances by at least one character, so the loop ends on damaged text too. A count
        // reaching past the end simply stops it.
        pos += static_cast<std::size_t>(consumed > 0 ? consumed : 1);
    }
    // Older texts name the volume; it becomes the mount path it stands for.
    if (m_size > 0 && m_data[0].GetKind() == Seg::kVolume && !m_data[0].GetNameUnicode().empty()) {
        std::string mount;
        // The added colon turns the bare volume name into a colon path to a folder. If the volume
        // cannot be mapped, the segments stay as they were read.
        if (!colonToPosix(m_data[0].GetNameUnicode() + ":", true, mount))
            return;
        BFileName resolved;
        resolved.FromOSPathUnicode(mount.c_str(), kStylePosix);
        if (resolved.IsEmpty())
            return;
        // A mount path such as /Volumes/Data has no closing slash, so its last segment was read as
        // a file and has to become a folder before anything can follow it.
        resolved.ConvertToFolder();
        // The old volume segment is left out and the rest goes behind the mount path: volume Data,
        // Samples, a.wav becomes /Volumes/Data/Samples/a.wav. This path is replaced last, since
        // its segments are the source.
        resolved.InsertSegments(resolved.m_size, m_data + 1, m_size - 1);
        *this = std::move(resolved);
    }
}

// Binary form -----------------------------------------------------------------------------------

bool BFileName::Store(OV::GP::Stream& stream) const
{
    if (!streamUsable(stream))
        return false;
    if (m_converter) {
        // A negative count cannot be a number of segments, so Retrieve takes it as the sign that a
        // converter text follows.
        stream.writeS32(-1);
        const BString text = m_converter->ToString();
        stream.writeString(text.c_str() ? text.c_str() : "");
        return streamUsable(stream);
    }
    stream.writeS32(static_cast<std::int32_t>(m_size));
    if (!streamUsable(stream))
        return false;
    // Stops at the first failed segment. What was written before it stays in the stream, so after
    // false the stream does not hold a complete path.
    for (std::size_t i = 0; i < m_size; ++i)
        if (!m_data[i].Store(stream))
            return false;
    return true;
}

bool BFileName::Retrieve(OV::GP::Stream& stream)
{
    CleanUp();
    if (!streamUsable(stream))
        return false;
    const std::int32_t count = stream.readS32();
    if (!streamUsable(stream))
        return false;
    if (count < 0) {
        const std::string text = stream.readString();
        if (!streamUsable(stream))
            return false;
        SetConverter(TConvertWrapper::factory(text.c_str()));
        return true;
    }
    // No reservation from count: a damaged count must not allocate; the storage ends first.
    for (std::int32_t i = 0; i < count; ++i) {
        Seg segment;
        // Segments read before the failure stay in the path, so the caller has to go by the return
        // value and not by whether the path is empty.
        if (!segment.Retrieve(stream))
            return false;
        AppendSegment(segment);
    }
    return streamUsable(stream);
}

// Old-style text --------------------------------------------------------------------------------

void BFileName::FromOldStylePath(BString text, short style)
{
    const char* t = text.c_str();
    // An empty text leaves the path unchanged, whereas FromOSPathUnicode clears it. Callers that
    // want an empty path must clear it themselves.
    if (!t || !*t)
        return;
    // Three leading colons introduce a special form whose type is the fourth character; everything
    // else is an ordinary path in the given style.
    if (std::strncmp(t, ":::", 3) != 0) {
        FromOSPathUnicode(toUTF8(t, style).c_str(), style);
        return;
    }
    switch (t[3]) {
    case 'd':
    case 'e':
    case 'g':
    case 'i':
    case 's':
        CleanUp();
        // Leaves a readable name in the path instead of an empty path, so that the rejected form
        // shows up where the path is displayed.
        AppendSegment(Seg(Seg::kFile, Seg::Intern("### unsupported path ###")));
        return;
    case 'm': {
        // After ":::m" come three digits with the length of the container path, then that path,
        // then the path inside it. In ":::m012/L/Piano.otx/Samples/a.wav" the container takes 12
        // characters and /Samples/a.wav remains.
        const std::size_t length = std::strlen(t);
        char digits[4] = {};
        for (std::size_t i = 0; i < 3 && 4 + i < length; ++i)
            digits[i] = t[4 + i];
        const int n = std::max(0, std::atoi(digits));
        // Both limits keep the positions inside the text when the digits are missing or promise
        // more than is there.
        const std::size_t start = std::min<std::size_t>(7, length);
        const std::size_t containerLength = std::min<std::size_t>(static_cast<std::size_t>(n), length - start);
        // The length counts characters of the stored text, so the text is split before either part
        // is converted to UTF-8.
        const std::string containerText(t + start, containerLength);
        const char* innerText = t + start + containerLength;

        BFileName container;
        container.FromOSPathUnicode(toUTF8(containerText.c_str(), style).c_str(), style);
        container.Flatten();
        BFileName inner;
        inner.FromOSPathUnicode(toUTF8(innerText, style).c_str(), style);
        // The inner path is written with a leading separator and therefore parses with a volume
        // segment, which must go before the path is joined to the container.
        if (inner.m_converter)
            inner.CleanUp();
        else if (inner.m_size > 0 && inner.m_data[0].GetKind() == Seg::kVolume)
            inner.RemoveSegments(0, 1);
        // Without a container the current path is kept.
        if (container.IsEmpty())
            return;
        if (container.m_size > 0)
            container.GetSegment(container.m_size - 1).SetKind(Seg::kMonolith);
        container.Concat(inner);
        *this = std::move(container);
        return;
    }
    default:
        // An unknown type also leaves the path as it was.
        return;
    }
}

// Operating-system paths ------------------------------------------------------------------------

void BFileName::FromOSPathUnicode(const char* path, short style)
{
    CleanUp();
    if (!path || !*path)
        return;
    std::string text = path;
    // A colon path without a leading colon starts with a volume name. Only the URL layer can map
    // that, so the path is translated and parsed as POSIX.
    if (style == kStyleColon && text[0] != ':') {
        const bool folder = text.back() == ':';
        std::string posix;
        if (!colonToPosix(text, folder, posix))
            return;
        // The parser tells folders from files by the closing separator, so one lost in the
        // translation has to be put back.
        if (folder && posix.back() != '/')
            posix += '/';
        text = std::move(posix);
        style = kStylePosix;
    }
    const char sep = separatorOf(style);
    std::size_t pos = 0;
    // Sets the name through SetNameFromUnicode rather than interning it directly, so that names
    // from the system are precomposed like stored ones.
    auto addNamed = [this](std::int16_t kind, const std::string& name) {
        Seg segment(kind, Seg::emptyName());
        segment.SetNameFromUnicode(name.c_str());
        AppendSegment(segment);
    };
    if (style == kStylePosix) {
        if (text.compare(0, 2, "./") == 0)
            pos = 2;
        else if (text[0] == '/') {
            // The root is a volume without a name; FromNewStylePath leaves such a volume alone and
            // resolves only named ones.
            AppendSegment(Seg(Seg::kVolume, Seg::emptyName()));
            pos = 1;
        }
    } else if (style == kStyleWindows) {
        if (text.compare(0, 2, "\\\\") == 0)
            return; // network paths are not supported
        if (text[0] == '\\') {
            AppendSegment(Seg(Seg::kVolume, Seg::emptyName()));
            pos = 1;
        } else if (text.compare(0, 2, ".\\") == 0) {
            pos = 2;
        } else if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                   text[2] == '\\') {
            // The drive letter is stored alone and in upper case, so "c:\Kit" starts with the
            // volume "C" and parsing continues after the third character.
            addNamed(Seg::kVolume, std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])))));
            pos = 3;
        }
    } else {
        // Skips the leading colon, which only marks the path as relative. Each further colon met
        // at the start of a step goes up one level.
        pos = 1; // a relative colon path
    }
    // Includes the separator, so ".." at the very end of a path is not matched and becomes a file
    // segment with that name. ContentDirRelativeToAbsoluteCD checks names for this reason too.
    const std::string parentStep = std::string("..") + sep;
    while (pos < text.size()) {
        if (style == kStyleColon) {
            if (text[pos] == sep) {
                AppendSegment(Seg(Seg::kParent, Seg::emptyName()));
                ++pos;
                continue;
            }
        } else if (text.compare(pos, 3, parentStep) == 0) {
            AppendSegment(Seg(Seg::kParent, Seg::emptyName()));
            pos += 3;
            continue;
        }
        const std::size_t next = text.find(sep, pos);
        if (next == std::string::npos) {
            // Text without a closing separator is a file: "Kit/a.wav" gives a folder and a file,
            // "Kit/" just a folder.
            addNamed(Seg::kFile, text.substr(pos));
            break;
        }
        addNamed(Seg::kFolder, text.substr(pos, next - pos));
        pos = next + 1;
    }
    m_hashValid = false;
}

bool BFileName::ToString(std::string& out, short style, bool reversed) const
{
    out.clear();
    // No text is not an error here. False is kept for a colon path whose volume could not be
    // translated.
    if (m_converter || m_size == 0)
        return true;
    // The volume's own name is not enough for a colon path, because a mounted volume appears as
    // folders below the root. The text is made in POSIX style and translated.
    if (style == kStyleColon && m_data[0].GetKind() == Seg::kVolume) {
        std::string posix;
        ToString(posix, kStylePosix, reversed);
        // Whatever does not end in a file segment counts as a folder, including a path that ends
        // at its container.
        const bool folder = m_data[m_size - 1].GetKind() != Seg::kFile;
        if (!posixToColon(posix, folder, out)) {
            out.clear();
            return false;
        }
        if (folder && out.back() != ':')
            out += ':';
        return true;
    }
    // Only an estimate: marker texts and display marks can exceed the spare 30 characters, which
    // costs another allocation and nothing else.
    std::size_t reserve = 30;
    for (std::size_t i = 0; i < m_size; ++i)
        reserve += m_data[i].GetNameUnicode().size() + 1;
    out.reserve(reserve);
    const char sep = separatorOf(style);
    for (std::size_t k = 0; k < m_size; ++k) {
        const Seg& segment = m_data[reversed ? m_size - 1 - k : k];
        const std::string& name = segment.GetNameUnicode();
        switch (segment.GetKind()) {
        case Seg::kVolume:
            if (style == kStyleColon)
                out += name.empty() ? std::string("Macintosh HD") : name;
            else if (style == kStyleWindows)
                out += (name.size() == 1 ? name : std::string("C")) + ":";
            // In POSIX style the volume is just this separator, even when the segment has a name.
            // In Windows style a name that is not a single letter becomes drive C.
            out += sep;
            break;
        case Seg::kFolder: out += name; out += sep; break;
        case Seg::kParent:
            // In colon style the separator alone means one level up, so the dots are left out.
            if (style != kStyleColon)
                out += "..";
            out += sep;
            break;
        case Seg::kFile: out += name; break;
        case Seg::kLibraryOld:
        case Seg::kLibrary:
        // Markers are written as fixed words for display. FromOSPathUnicode would read them as
        // ordinary folder names, so a relative path has to be resolved before its text is used to
        // open a file.
        case Seg::kContent: out += "<LIBRARY>"; out += sep; break;
        case Seg::kFactory: out += "<FACTORY>"; out += sep; break;
        case Seg::kMonolith:
        // RestoreMonolithSegmentType and ResolveManualMonolithPath look for exactly these marks,
        // so all three must change together.
        case Seg::kContainer: out += "<<<" + name + ">>>"; out += sep; break;
        default: break;
        }
    }
    return true;
}

void BFileName::ToOSPathUnicode(std::string& out, short style) const
{
    // Leaves out untouched, unlike the ToOSPath overload with a string output, which clears it
    // first.
    if (m_converter)
        return;
    ToString(out, style, false);
}

std::string BFileName::getOSPath() const
{
    std::string out;
    if (!m_converter)
        ToString(out, kStylePosix, false);
    return out;
}

BString BFileName::ToCodePage(const std::string& utf8, short style) const
{
    std::string out;
    // The flag has to agree with the one in toUTF8, or text written in one style would not read
    // back in that style.
    BUnicode::UnicodeToOSCodePage(out, utf8, style == kStylePosix);
    return BString(out.c_str());
}

BString BFileName::ToOSPath(short style) const
{
    if (m_converter)
        return BString();
    std::string text;
    ToString(text, style, false);
    return ToCodePage(text, style);
}

void BFileName::ToOSPath(std::string& out, short style) const
{
    out.clear();
    if (m_converter)
        return;
    std::string text;
    ToString(text, style, false);
    BUnicode::UnicodeToOSCodePage(out, text, style == kStylePosix);
}

std::string BFileName::FormatNiceUC(bool reversed, short style) const
{
    std::string text;
    // The formatting methods show a converter's name, while the operating-system path methods give
    // no text for such a path.
    if (m_converter)
        text = m_converter->GetName();
    else
        ToString(text, style, reversed);
    return text;
}

BString BFileName::FormatNice(bool reversed, short style) const
{
    return ToCodePage(FormatNiceUC(reversed, style), style);
}

// Platform file names ---------------------------------------------------------------------------

// The colon text, with a container's item as sub-path, that the platform file name is made from.
std::string BFileName::GPFullInput() const
{
    const bool inContainer = GetPathType() == kPathInContainer;
    std::string colon;
    // Only the container itself is translated, since the URL layer knows real files and not the
    // items inside them.
    if (inContainer)
        GetContainerFileOrDevice().ToString(colon, kStyleColon, false);
    else
        ToString(colon, kStyleColon, false);
    std::string full;
    BUnicode::ConvertToPrecomposed(full, colon);
    if (inContainer && m_size > 0) {
        // The item travels as the file name's sub-path, "<" and the item name.
        const std::string& item = m_data[m_size - 1].GetNameUnicode();
        // The mark is added only when the name lacks it, so the items "Bass" and "<Bass" both end
        // the text with "<Bass".
        if (item.empty() || item[0] != '<')
            full += '<';
        full += item;
    }
    return full;
}

OV::GP::FileName BFileName::ToGPFileName() const
{
    OV::GP::FileName name;
    if (m_converter)
        return name;
    name.trySetFull(GPFullInput());
    return name;
}

std::string BFileName::ToGPFullText() const
{
    if (m_converter)
        return {};
    // Starts from the same input as ToGPFileName, so a change in GPFullInput reaches the object
    // and the plain text alike.
    return OV::GP::FileName::fullTextOf(GPFullInput());
}

void BFileName::FromGPFileName(const OV::GP::FileName& name)
{
    // Needed because FromOldStylePath leaves the path alone when the text is empty; without it the
    // old path would survive.
    CleanUp();
    const std::string system = name.getSystemPath(true, true);
    FromOldStylePath(BString(system.c_str()), kStylePosix);
    if (name.getMode() == OV::GP::FileName::kFolder) {
        // A system path without a closing separator parses as a file, so the mode of the file name
        // has the last word.
        ConvertToFolder();
    } else if (name.getMode() == OV::GP::FileName::kFile && !name.getSubpath().empty() && m_size > 0) {
        // Skips the "<" that GPFullInput puts in front. The sub-path is known to be non-empty
        // here, so the step stays within the text.
        const BFileName item(name.getSubpath().c_str() + 1, false);
        // The file's segment must become a container before the item is joined to it; this
        // reverses what GPFullInput does.
        GetSegment(m_size - 1).SetKind(Seg::kContainer);
        Concat(item);
    }
}

boost::filesystem::path BFileName::ToBoostFilesystemPath() const
{
    return ToGPFileName().getFilesystemPath();
}

void BFileName::FromBoostFilesystemPath(const boost::filesystem::path& path)
{
    FromOSPathUnicode(path.string().c_str(), kStylePosix);
}

bool BFileName::ToFSRef(OV::GP::FSRef& ref) const
{
    if (m_converter)
        return false;
    const BString text = ToOSPath(kStylePosix);
    // A null text ends the test before makeFileRef is called.
    return text.c_str() && platform::makeFileRef(text.c_str(), ref);
}

bool BFileName::FromFSRef(const OV::GP::FSRef& ref)
{
    // The longest accepted path has 2047 characters, which leaves room for the terminator in a
    // buffer of 2048. An empty or longer one clears this path and fails.
    if (ref.path.empty() || ref.path.size() >= kMaxRefPath) {
        CleanUp();
        return false;
    }
    FromOldStylePath(BString(ref.path.c_str()), kStylePosix);
    return true;
}
