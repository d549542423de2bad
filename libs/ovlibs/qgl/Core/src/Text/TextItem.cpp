/*
 * Holds a text with its font, alignment and cropping, and draws it line by line into a rectangle.
 * Reading converts the stored bytes to UTF-8, translates them and counts the lines; drawing then
 * aligns each line and, when a crop string is set, shortens lines that are too wide. The crop
 * methods first estimate the cut from the widths of single characters and then correct it by
 * measuring the real string. File names can also have well-known folders replaced by a short
 * alias, from a table shared by all items and built on first use.
 */
#include "qgl/TextItem.h"

#include <algorithm>
#include <vector>

#include "Fonts/Utf8.h"
#include "RecordVersion.h"
#include "gp/FileManager.h"
#include "gp/FileName.h"
#include "gp/GetTextDomain.h"
#include "gp/StringEncoding.h"
#include "qgl/FontBasic.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

namespace {


// The platform's directory separator, copied once at start-up.
const char s_cDirSeparator = GP::FileName::DIR_SEPARATOR[0];

// A static inside the function is created on first use, so the table exists even for callers that
// run during start-up.
std::map<std::string, std::string>& symbolicFolders()
{
    static std::map<std::string, std::string> s_table;
    return s_table;
}
bool s_symbolicFoldersBuilt = false;

// An empty text has no lines; "a" has one, and both "a\nb" and "a\n" have two.
std::uint32_t countLines(const std::string& text)
{
    if (text.empty())
        return 0;
    return 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

// A line split at its code points, with the width each adds (kerning from its predecessor and
// its advance), as the crop estimates use them.
struct CodePoints {
    std::vector<std::size_t> starts; // byte offset of each code point; one more entry: the end
    std::vector<std::int32_t> widths;

    // Without a font the widths stay 0 but the offsets are still right. A one-byte character
    // followed by a two-byte one gives the starts 0, 1 and 3.
    CodePoints(const std::string& line, const Font* font)
    {
        const BasicFont* glyphs = font != nullptr ? font->getStandardGlyphFont() : nullptr;
        const char* begin = line.data();
        const char* end = begin + line.size();
        char32_t previous = 0;
        for (const char* p = begin; p < end;) {
            std::size_t n = 0;
            const char32_t ch = decodeUtf8(p, end, n);
            starts.push_back(static_cast<std::size_t>(p - begin));
            std::int32_t w = 0;
            if (glyphs != nullptr) {
                if (previous != 0)
                    w += glyphs->getKerningDelta(previous, ch);
                w += glyphs->isFixedWidth() ? glyphs->getFixedCharWidth() : glyphs->getCharWidthFor(ch);
            }
            widths.push_back(w);
            previous = ch;
            p += n;
        }
        starts.push_back(line.size());
    }
    std::size_t count() const noexcept { return widths.size(); }
};

std::string firstLine(const GP::CharSequence<char>& text)
{
    const std::string_view view = text.view();
    const std::size_t lf = view.find('\n');
    return std::string(view.substr(0, lf));
}

} // namespace

TextItem::~TextItem() = default;

bool TextItem::read(GP::Stream& stream)
{
    const std::uint32_t version = stream.readU32();
    if (version > kVersion)
        return rejectRecordVersion("Invalid Text Item resource version!");
    // This value is read and dropped; it just keeps the stream in step with the record.
    stream.readU32();
    std::uint32_t id = stream.readU32();
    // ID 0 means no font and must stay 0, so the import offset is added to other IDs only.
    if (id != 0 && ResourceRefBase::s_uResourceImportOffset != 0)
        id += ResourceRefBase::s_uResourceImportOffset;
    m_fontRef.setID(id);
    m_horzAlignment = static_cast<eAlignment>(stream.readU32());
    m_vertAlignment = static_cast<eAlignment>(stream.readU32());
    const std::string raw = stream.readString();
    // A text cut by the end of the stream arrives padded with zeros (up to a megabyte): it is no
    // text, and converting and translating it would only cost time.
    if (!isStreamGood(stream))
        return false;
    // Records before version 2 hold Latin-1 text, later ones UTF-8.
    const GP::StringEncoding converted(GP::CharSequence<char>(raw),
                                       version < 2 ? GP::StringEncoding::eWindowsLatin1
                                                   : GP::StringEncoding::eUTF8Filtered);
    std::string text = GP::GetResourceTextDomain().get(converted);
    // The two characters backslash and n become one line feed. This comes after the translation,
    // so the lookup sees the text as it was stored.
    if (text.find("\\n") != std::string::npos) {
        std::string replaced;
        replaced.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                replaced.push_back('\n');
                ++i;
            } else {
                replaced.push_back(text[i]);
            }
        }
        text.swap(replaced);
    }
    m_text = std::move(text);
    // The line count must follow each change of m_text, since draw() relies on it.
    m_numLines = countLines(m_text);
    return isStreamGood(stream);
}

bool TextItem::write(GP::Stream& stream) const
{
    stream.writeU32(kVersion);
    m_fontRef.writeRecord(stream);
    stream.writeU32(m_horzAlignment);
    stream.writeU32(m_vertAlignment);
    stream.writeString(m_text);
    return isStreamGood(stream);
}

bool TextItem::setText(const char* text)
{
    return setText(std::string(text != nullptr ? text : ""));
}

// Returns true when the text really changed, as the other setters do for their values.
bool TextItem::setText(const std::string& text)
{
    if (text == m_text)
        return false;
    m_text = text;
    m_numLines = countLines(m_text);
    return true;
}

bool TextItem::setHorzAlignment(eAlignment alignment)
{
    const bool changed = alignment != m_horzAlignment;
    m_horzAlignment = alignment;
    return changed;
}

bool TextItem::setVertAlignment(eAlignment alignment)
{
    const bool changed = alignment != m_vertAlignment;
    m_vertAlignment = alignment;
    return changed;
}

bool TextItem::setCropMode(eCropMode mode)
{
    const bool changed = mode != m_cropMode;
    m_cropMode = mode;
    return changed;
}

// An empty string switches cropping off, so no separate call is needed for that.
bool TextItem::setCropString(const std::string& crop)
{
    if (!crop.empty()) {
        const bool changed = !m_cropping || crop != m_cropString;
        m_cropping = true;
        m_cropString = crop;
        return changed;
    }
    if (!m_cropping)
        return false;
    m_cropping = false;
    m_cropString.clear();
    return true;
}

// Returns true when a font load was started; a change of ID alone gives false.
bool TextItem::setFontID(std::uint32_t id, FontManager* fonts, bool flag)
{
    if (id != m_fontRef.getID()) {
        // As with panel pictures: a held font keeps its id until a manager can take it back.
        if (fonts == nullptr && m_fontRef.isLoaded())
            return false;
        // With no manager this is reached only when no font is held.
        m_fontRef.release(fonts);
        m_fontRef.setID(id);
    }
    if (fonts != nullptr && !m_fontRef.isLoaded()) {
        m_fontRef.alloc(fonts, flag);
        return true;
    }
    return false;
}

// Fails only when a font is wanted, not yet loaded and there is no manager. An item without a font
// ID succeeds.
bool TextItem::init(FontManager* fonts, bool flag)
{
    FontRef& ref = getFontRef();
    if (ref.getID() != 0 && !ref.isLoaded()) {
        if (fonts == nullptr)
            return false;
        ref.alloc(fonts, flag);
    }
    return true;
}

void TextItem::deInit(FontManager* fonts)
{
    FontRef& ref = getFontRef();
    if (fonts != nullptr && ref.isLoaded())
        ref.release(fonts);
}

// Without a loaded font each text measures 0 and so counts as fitting.
std::int32_t TextItem::measure(const std::string& text) const
{
    const Font* f = font();
    return f != nullptr ? f->getStringWidth(text.c_str(), -1) : 0;
}

void TextItem::draw(UIA::Picture& picture, const GP::Rect& rect, const char* text, bool selected)
{
    if (text == nullptr && m_numLines == 0)
        return;
    Font* f = font();
    if (f == nullptr)
        return;
    const char* source = text != nullptr ? text : m_text.c_str();
    if (*source == 0)
        return;
    // A text passed in is treated as a single line; the line count belongs to m_text alone.
    const std::int32_t lines = text != nullptr ? 1 : static_cast<std::int32_t>(m_numLines);
    const std::int32_t height = rect.bottom - rect.top;
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t lineHeight = f->getCharHeight();
    // The offset places the block of lines as a whole. Two lines of 10 in a height of 40 start at
    // 20 for the end and at 10 for the centre. A block taller than the rectangle gives a negative
    // offset and starts above it.
    std::int32_t offset = 0;
    if (m_vertAlignment == eAlignEnd)
        offset = height - lines * lineHeight;
    else if (m_vertAlignment == eAlignCenter)
        offset = (height - lines * lineHeight) / 2;

    if (lines == 1) {
        if (m_cropping) {
            const std::string cropped = cropString(GP::CharSequence<char>(source), width);
            drawOneLine(picture, rect, cropped.c_str(), selected, offset);
        } else {
            drawOneLine(picture, rect, source, selected, offset);
        }
        return;
    }
    const char* p = source;
    // Several lines occur only when the item's own text is drawn, so the end of m_text is also the
    // end of source.
    const char* end = m_text.c_str() + m_text.size();
    for (std::int32_t i = 0; i < lines && p < end; ++i) {
        const char* lf = std::find(p, end, '\n');
        if (m_cropping) {
            const std::string cropped = cropString(GP::CharSequence<char>(p, std::size_t(lf - p)), width);
            drawOneLine(picture, rect, cropped.c_str(), selected, offset);
        } else {
            drawOneLine(picture, rect, p, selected, offset);
        }
        offset += lineHeight;
        // After a final line feed p reaches the end and the loop stops: "a\n" draws one line,
        // though alignment counted two.
        p = lf < end ? lf + 1 : end;
    }
}

// Aligns one line by its own width, so centred lines of different lengths each get their own
// offset.
void TextItem::drawOneLine(UIA::Picture& picture, const GP::Rect& rect, const char* text, bool selected,
                           std::int32_t verticalOffset)
{
    Font* f = font();
    if (f == nullptr || text == nullptr)
        return;
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
    const std::int32_t w = f->getStringWidth(text, -1);
    // The offset goes negative for a text wider than the rectangle: 120 in a width of 100,
    // centred, starts 10 to the left and is given a width of 110.
    std::int32_t offset = 0;
    if (m_horzAlignment == eAlignEnd)
        offset = width - w;
    else if (m_horzAlignment == eAlignCenter)
        offset = (width - w) / 2;
    const std::int32_t x = rect.left + offset;
    const std::int32_t y = rect.top + verticalOffset;
    if (selected)
        f->drawSelected(picture, x, y, width - offset, height - verticalOffset, text);
    else
        f->draw(picture, x, y, width - offset, height - verticalOffset, text);
}

std::string TextItem::cropString(const GP::CharSequence<char>& text, std::int32_t width) const
{
    const std::string line = firstLine(text);
    // Just the first line is measured. If it fits, the text is returned whole, including what
    // follows the first line feed.
    if (measure(line) <= width)
        return text.str();
    switch (m_cropMode) {
    case eCropPrepend:
        return cropStringPrepend(text, width);
    case eCropMiddle:
        return cropStringMiddle(text, width);
    case eCropFileName:
    case eCropFileNameAliased:
    case eCropFileNameTrimmed:
    case eCropFileNameAliasedTrimmed: {
        // A character sequence need not end in a zero, which the file name method expects.
        const std::string zeroTerminated = text.str();
        return cropStringFileName(zeroTerminated.c_str(), width);
    }
    default:
        return cropStringAppend(text, width);
    }
}

// Keeps the beginning of the line and puts the crop string after it. Cuts are made at code point
// starts, so a multi-byte character is never split.
std::string TextItem::cropStringAppend(const GP::CharSequence<char>& text, std::int32_t width) const
{
    const std::string line = firstLine(text);
    // If even the crop string is too wide, it is returned alone and uncut.
    if (measure(m_cropString) > width)
        return m_cropString;
    const CodePoints cps(line, font());
    const std::size_t n = cps.count();
    if (n == 0)
        return m_cropString;
    auto fits = [&](std::size_t k) { return measure(line.substr(0, cps.starts[k]) + m_cropString) <= width; };
    // Estimate: as many code points as the summed widths leave room for beside the crop string.
    const std::int32_t room = width - measure(m_cropString);
    // With ten characters 10 wide each, a crop string of 9 and a width of 50, the room is 41 and k
    // becomes 4, giving 49 in all. The bound k + 1 < n keeps at least the last character out.
    std::size_t k = 0;
    for (std::int32_t sum = 0; k + 1 < n && sum + cps.widths[k] <= room; ++k)
        sum += cps.widths[k];
    // The sum misses effects such as kerning next to the crop string, so the real string is
    // measured and k moved up or down until it is the best fit.
    if (fits(k)) {
        while (k + 1 < n && fits(k + 1))
            ++k;
    } else {
        while (k > 0 && !fits(k))
            --k;
    }
    if (k == 0)
        return m_cropString;
    return line.substr(0, cps.starts[k]) + m_cropString;
}

std::string TextItem::cropStringPrepend(const GP::CharSequence<char>& text, std::int32_t width) const
{
    const std::string line = firstLine(text);
    const CodePoints cps(line, font());
    const std::size_t n = cps.count();
    const std::int32_t cropWidth = measure(m_cropString);
    // A crop string that does not fit is left out, and leading characters are dropped as long as
    // their widths stay within the excess.
    if (cropWidth > width) {
        const std::int32_t excess = measure(line) - width;
        std::size_t dropped = 0;
        for (std::int32_t sum = 0; dropped < n && sum + cps.widths[dropped] <= excess; ++dropped)
            sum += cps.widths[dropped];
        return line.substr(cps.starts[dropped]);
    }
    if (n == 0)
        return m_cropString;
    // Suffixes start after `k` code points, 1 <= k <= n (shorter than the whole line).
    auto fits = [&](std::size_t k) { return measure(m_cropString + line.substr(cps.starts[k])) <= width; };
    const std::int32_t room = width - cropWidth;
    // The suffix grows from the end of the line. It starts empty at k = n, and k stops at 1, so at
    // least the first character is cut.
    std::size_t k = n;
    for (std::int32_t sum = 0; k > 1 && sum + cps.widths[k - 1] <= room; --k)
        sum += cps.widths[k - 1];
    if (fits(k)) {
        while (k > 1 && fits(k - 1))
            --k;
    } else {
        // If nothing fits, k ends at n, where the last entry of starts gives an empty suffix and
        // just the crop string remains.
        while (k < n && !fits(k))
            ++k;
    }
    return m_cropString + line.substr(cps.starts[k]);
}

// Keeps both ends of the line with the crop string between them.
std::string TextItem::cropStringMiddle(const GP::CharSequence<char>& text, std::int32_t width) const
{
    const std::int32_t cropWidth = measure(m_cropString);
    // cropStringAppend() makes the same width test and returns the crop string alone.
    if (cropWidth > width)
        return cropStringAppend(text, width);
    const std::string line = firstLine(text);
    const CodePoints cps(line, font());
    const std::size_t n = cps.count();
    // The head gets at most half of the room, and the tail whatever is then left. With ten
    // characters of 12, a crop string of 10 and a width of 100, half is 45: the head takes 3, the
    // prefix is 46 wide, and the tail fits 4 in the remaining 54.
    const std::int32_t half = (width - cropWidth) / 2;
    std::size_t head = 0;
    if (half != 0)
        for (std::int32_t sum = 0; head < n && sum + cps.widths[head] <= half; ++head)
            sum += cps.widths[head];
    const std::string prefix = line.substr(0, cps.starts[head]) + m_cropString;
    // The suffix starts after k code points, head <= k <= n (n: empty suffix).
    auto fits = [&](std::size_t k) { return measure(prefix + line.substr(cps.starts[k])) <= width; };
    const std::int32_t room = width - measure(prefix);
    // k never goes below head, so the tail cannot repeat characters already in the prefix.
    std::size_t k = n;
    for (std::int32_t sum = 0; k > head && sum + cps.widths[k - 1] <= room; --k)
        sum += cps.widths[k - 1];
    if (fits(k)) {
        while (k > head && fits(k - 1))
            --k;
    } else {
        while (k < n && !fits(k))
            ++k;
    }
    return prefix + line.substr(cps.starts[k]);
}

std::string TextItem::cropStringFileName(const char* text, std::int32_t width) const
{
    const std::string source = text != nullptr ? text : "";
    std::string path = source;
    if (m_cropMode == eCropFileNameAliased || m_cropMode == eCropFileNameAliasedTrimmed) {
        for (const auto& [folder, alias] : getSymbolicFolders()) {
            // The table is sorted, and a folder that sorts after the source cannot be its prefix,
            // so the search can stop.
            if (folder.compare(source) > 0)
                break;
            // A folder matches only as a whole: "V:home:ann" is no alias for "V:home:ann2:x".
            const bool prefix = source.compare(0, folder.size(), folder) == 0;
            // The loop goes on after a match, so the longest folder wins: for "V:home:ann:x" the
            // entry "V:home:ann" sorts after "V:home" and replaces its result. The path is rebuilt
            // from source each time, so aliases do not pile up.
            if (prefix && (source.size() == folder.size() || source[folder.size()] == s_cDirSeparator))
                path = alias + source.substr(folder.size());
        }
    }
    // The trimmed modes drop one separator at the end, after the alias has been put in.
    if ((m_cropMode == eCropFileNameTrimmed || m_cropMode == eCropFileNameAliasedTrimmed) && !path.empty() &&
        path.back() == s_cDirSeparator)
        path.pop_back();
    return cropPath(std::move(path), width);
}

// Cuts whole folders out of the middle of a path, keeping its start and its last part. Where that
// is impossible, the beginning is cut by characters instead.
std::string TextItem::cropPath(std::string path, std::int32_t width) const
{
    if (measure(path) <= width)
        return path;
    const GP::CharSequence<char> whole(path);
    if (measure(m_cropString) > width)
        return cropStringPrepend(whole, width);
    std::size_t first = path.find(s_cDirSeparator);
    std::size_t last = path.rfind(s_cDirSeparator);
    // A separator at the very end does not count, so in "a:b:c:" the last part is ":c:". The test
    // for 0 keeps last - 1 from wrapping round.
    if (last != std::string::npos && last + 1 == path.size())
        last = last == 0 ? std::string::npos : path.rfind(s_cDirSeparator, last - 1);
    // Two different separators are needed, or there is no folder between them to leave out.
    if (first == std::string::npos || last == std::string::npos || first >= last)
        return cropStringPrepend(whole, width);
    // Both separators stay in the result: "a:b:c" with the crop string "..." becomes "a:...:c".
    auto compose = [&](std::size_t f, std::size_t l) { return path.substr(0, f + 1) + m_cropString + path.substr(l); };
    std::string candidate = compose(first, last);
    std::int32_t w = measure(candidate);
    // This is the shortest form, so if it is too wide no other choice of folders can help.
    if (w > width)
        return cropStringPrepend(whole, width);
    // A result within 10 units of the width is taken as full enough, which saves further
    // measuring.
    if (w >= width - 10)
        return candidate;
    // Folders are put back in turn, first on the right and then on the left. "a:b:c:d:e" goes from
    // "a:...:e" to "a:...:d:e" and then "a:b:...:d:e". The last form that fitted is returned once
    // the next is too wide or its side has no folder to add.
    for (bool right = true;; right = !right) {
        std::string best = candidate;
        if (right) {
            const std::size_t previous = last == 0 ? std::string::npos : path.rfind(s_cDirSeparator, last - 1);
            // The right cut must stay behind the left one, so at least one folder remains replaced
            // by the crop string.
            if (previous == std::string::npos || previous <= first)
                return best;
            last = previous;
        } else {
            const std::size_t next = path.find(s_cDirSeparator, first + 1);
            if (next == std::string::npos || next >= last)
                return best;
            first = next;
        }
        candidate = compose(first, last);
        w = measure(candidate);
        if (w > width)
            return best;
        if (w >= width - 10)
            return candidate;
    }
}

const std::map<std::string, std::string>& TextItem::getSymbolicFolders()
{
    // The platform's folders are looked up once, and not at all if setSymbolicFolders() was called
    // before.
    if (!s_symbolicFoldersBuilt) {
        std::vector<std::string> paths;
        auto add = [&](bool ok, const GP::FileName& name) {
            // A folder the platform cannot name is simply left out of the table.
            if (ok)
                paths.push_back(name.getVolume() + name.getPath());
        };
        GP::FileName name;
        add(GP::FileManager::getProgramFilesDir(name, false, nullptr), name);
        // Each lookup starts with an empty name, so nothing is carried over from the one before.
        name = GP::FileName();
        add(GP::FileManager::getSharedProgramFilesDir(name, false), name);
        name = GP::FileName();
        add(GP::FileManager::getCommonDocumentsDir(name, false, nullptr), name);
        name = GP::FileName();
        add(GP::FileManager::getUserHomeDir(name), name);
        name = GP::FileName();
        add(GP::FileManager::getUserDocumentsDir(name, false, nullptr), name);
        name = GP::FileName();
        add(GP::FileManager::getUserMusicDir(name), name);
        name = GP::FileName();
        add(GP::FileManager::getUserPicturesDir(name), name);
        setSymbolicFolders(paths);
    }
    return symbolicFolders();
}

// Replaces the whole table. An empty list is valid too and leaves no aliases, because the flag set
// here stops the default folders from being built.
void TextItem::setSymbolicFolders(const std::vector<std::string>& folderPaths)
{
    auto& table = symbolicFolders();
    table.clear();
    s_symbolicFoldersBuilt = true;
    // The key is a copy, since its trailing separator is cut off; cropStringFileName() expects
    // keys without one.
    for (std::string key : folderPaths) {
        if (!key.empty() && key.back() == s_cDirSeparator)
            key.pop_back();
        const std::size_t separator = key.rfind(s_cDirSeparator);
        // A path without a separator has no last folder name to show and gets no alias.
        if (separator == std::string::npos)
            continue;
        // The alias is the last folder name in brackets: "V:home:ann:" is stored as "V:home:ann"
        // with "[ann]". A repeated folder just writes the same entry again.
        table[key] = "[" + key.substr(separator + 1) + "]";
    }
}

} // namespace OV::QGL::DETAIL
