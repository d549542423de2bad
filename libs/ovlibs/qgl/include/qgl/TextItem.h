#pragma once
// OV::QGL::DETAIL::TextItem: the toolkit's unit of displayed text. One UTF-8 text with a font
// reference, horizontal and vertical alignment and a cropping rule that shortens a line too wide
// for its rectangle (append, prepend, middle, or path cropping with folder aliases). It reads and
// writes its small record inside control records and draws into a rectangle of a picture. Its
// owner acquires the font with init and gives it back with deInit. Main thread only; the
// process-wide table of folder aliases is built on first use without a lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gp/CharSequence.h"
#include "gp/Region.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/ResourceManager.h"

namespace OV::UIA {
class Picture;
}

namespace OV::QGL {

enum eAlignment : std::uint32_t { eAlignStart = 0, eAlignCenter = 1, eAlignEnd = 2 };

enum eCropMode : std::uint32_t {
    eCropAppend = 0,
    eCropPrepend = 1,
    eCropFileName = 2,
    eCropFileNameAliased = 3,
    eCropFileNameTrimmed = 4,
    eCropFileNameAliasedTrimmed = 5,
    eCropMiddle = 6,
};

namespace DETAIL {

class TextItem {
public:
    using FontRef = ResourceRef<Font, FontManager>;

    // The highest record version read.
    static constexpr std::uint32_t kVersion = 2;

    TextItem() = default;
    TextItem(const TextItem&) = default;
    TextItem& operator=(const TextItem&) = default;
    virtual ~TextItem();

    // False for a record above kVersion (reported once) or a failed stream.
    virtual bool read(GP::Stream& stream);
    virtual bool write(GP::Stream& stream) const;
    // The reference all measuring, drawing, init and deInit go through.
    virtual const FontRef& getFontRef() const { return m_fontRef; }
    virtual FontRef& getFontRef() { return m_fontRef; }

    // True when the text changed.
    bool setText(const char* text);
    bool setText(const std::string& text);
    bool setHorzAlignment(eAlignment alignment);
    bool setVertAlignment(eAlignment alignment);
    bool setCropMode(eCropMode mode);
    // A non-empty string switches cropping on, the empty one off.
    bool setCropString(const std::string& crop);
    // Works on the item's own reference: a changed id releases the old font; with a manager the
    // font of the (nonzero) id is then acquired, and the result is true.
    bool setFontID(std::uint32_t id, FontManager* fonts, bool flag);

    bool init(FontManager* fonts, bool flag);
    void deInit(FontManager* fonts);

    // The given text as one line, or the item's own text (null) line by line.
    void draw(UIA::Picture& picture, const GP::Rect& rect, const char* text, bool selected);
    // One line (up to its first line feed) at the vertical offset, aligned horizontally.
    void drawOneLine(UIA::Picture& picture, const GP::Rect& rect, const char* text, bool selected,
                     std::int32_t verticalOffset);

    // The line shortened for the width by the crop mode; the text itself when its first line fits.
    std::string cropString(const GP::CharSequence<char>& text, std::int32_t width) const;
    std::string cropStringAppend(const GP::CharSequence<char>& text, std::int32_t width) const;
    std::string cropStringPrepend(const GP::CharSequence<char>& text, std::int32_t width) const;
    std::string cropStringMiddle(const GP::CharSequence<char>& text, std::int32_t width) const;
    std::string cropStringFileName(const char* text, std::int32_t width) const;

    const std::string& getText() const noexcept { return m_text; }
    std::uint32_t getNumLines() const noexcept { return m_numLines; }
    eAlignment getHorzAlignment() const noexcept { return m_horzAlignment; }
    eAlignment getVertAlignment() const noexcept { return m_vertAlignment; }
    eCropMode getCropMode() const noexcept { return m_cropMode; }
    const std::string& getCropString() const noexcept { return m_cropString; }
    bool isCropping() const noexcept { return m_cropping; }
    std::uint32_t getFontID() const noexcept { return m_fontRef.getID(); }

    // The table of symbolic folders, full path (without trailing separator) -> "[name]". Built
    // from the platform's standard folders on the first aliased crop; setSymbolicFolders builds it
    // from the given full folder paths instead, in their order (later aliases win for equal paths).
    static const std::map<std::string, std::string>& getSymbolicFolders();
    static void setSymbolicFolders(const std::vector<std::string>& folderPaths);

private:
    Font* font() const { return getFontRef().get(); }
    std::int32_t measure(const std::string& text) const;
    std::string cropPath(std::string path, std::int32_t width) const;

    FontRef m_fontRef;
    eAlignment m_horzAlignment = eAlignStart;
    eAlignment m_vertAlignment = eAlignStart;
    std::string m_text;
    std::uint32_t m_numLines = 0;
    std::string m_cropString;
    bool m_cropping = false;
    eCropMode m_cropMode = eCropAppend;
};

} // namespace DETAIL
} // namespace OV::QGL
