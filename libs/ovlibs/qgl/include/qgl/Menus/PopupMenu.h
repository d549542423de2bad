#pragma once
// OV::QGL::PopupMenu: a self-drawing cascading menu. Only the top menu of a cascade stands in a
// form; its sub-menus, owned by their entries, are drawn and hit-tested through it. It may be an
// invisible area that opens on a click, be opened by code at a point, or sit inside a button menu.
// The cascade that is open is held in two process-wide statics, so one is open at a time. The
// chosen entry is reported as 100001 (value: its index in its own menu), every closing as 100101.
// Main thread only.

#include "qgl/Control.h"
#include "qgl/ResourceManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace OV::QGL {

class Font;
class FontManager;
class FormManager;

class PopupMenu : public Control {
public:
    // One row. A separator is a disabled entry with an empty text.
    struct Entry {
        Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        std::string m_strText;
        std::string m_strSecondaryText;
        std::string m_strHint;
        std::int64_t m_iUserData = -1;
        std::int32_t m_eUserDataKind = 0; // 0 integer, 1 pointer
        bool m_bDisabled = false;
        std::int32_t m_iState = 0; // 0 plain, 1 checked, 2 unchecked check box
        PopupMenu* m_pSubMenu = nullptr;
    };

    // Data of 100001: the causing input and the chosen index in its own menu.
    struct PopupMenuEventData : ControlEventData {
        std::int32_t value = -1;
        std::int32_t getValue() const noexcept { return value; }
    };

    using FontRef = DETAIL::ResourceRef<Font, FontManager>;

    static constexpr std::uint32_t kResourceVersion = 1;

    PopupMenu();
    ~PopupMenu() override;

    static Control* createControl();

    // The look of menus constructed afterwards.
    static void init(std::uint32_t fontId, std::uint32_t background, std::uint32_t selection, std::uint32_t shadow,
                     std::uint32_t content, bool useSelectionFont);

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(OV::UIA::Picture& picture) override;
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;

    virtual OV::GP::Rect getOriginalPos() const { return m_rectOriginal; }
    // Width and height of the rows; returns the height of one text row.
    virtual std::int32_t getContentSize(std::int32_t& width, std::int32_t& height) const;
    virtual bool isMenu() const { return true; }

    // Building. The index-taking setters are false for an index outside the entries.
    std::int32_t addEntry(const char* text, const char* secondaryText, std::int32_t userData);
    std::int32_t addEntry(const std::string& text, const char* secondaryText, std::int32_t userData);
    std::int32_t addEntry(const char* text, const char* secondaryText, void* userData);
    std::int32_t addEntry(const std::string& text, const char* secondaryText, void* userData);
    std::int32_t addEntry();
    std::int32_t addSeparator();
    bool setString(std::int32_t index, const char* text, const char* secondaryText);
    bool setUserDataInt(std::int32_t index, long value);
    bool setState(std::int32_t index, std::int32_t state);
    bool disableEntry(std::int32_t index, bool disable);
    // The entry takes the sub-menu.
    bool setSubMenu(std::int32_t index, PopupMenu* subMenu);
    std::int32_t getState(std::int32_t index) const;
    void clear();
    void deleteSubMenus(bool includingThis);
    void setFontID(std::int32_t id);

    // Opening and closing.
    void popup(OV::GP::Point point, Form* form, bool overlay, bool capture);
    void close(bool clearMaster);
    void closeMenu(bool chooseHighlighted);
    static void redrawCascade();
    static void closeCascade();
    void closeSubMenus();
    void resetSelectionCascade();
    void calculateCascadeArea(OV::GP::Rect& area) const;
    void extendRootMenuPos(OV::GP::Rect rect);
    OV::GP::Rect calcPopupPos(OV::GP::Point& point, const OV::GP::Point& size, const OV::GP::Point& area);

    // Finding.
    PopupMenu* getSelectedMenu() const;
    bool getSelectedMenuAsPath(std::string& out);
    bool getSelectedMenuAsPathInt(std::string& out);
    std::int32_t findIdxFromUserDataInt(long value) const;
    bool selectCascadeEntryFromUserDataInt(long value);
    std::int32_t findMenuEntry(OV::GP::Point point) const;
    PopupMenu* findSubMenu(OV::GP::Point& point);
    bool selectEntry(PopupMenu* menu, std::int32_t index, std::uint32_t eventId, void* eventData);

    std::int32_t getNumEntries() const noexcept { return std::int32_t(m_entries.size()); }
    Entry* getEntry(std::int32_t index) const noexcept;
    std::int32_t getSelectedIndex() const noexcept { return m_iSelectedIndex; }
    void setSelectedIndex(std::int32_t index) noexcept { m_iSelectedIndex = index; }
    std::int32_t getHighlightedIndex() const noexcept { return m_iHighlightedIndex; }
    bool isOpen() const noexcept { return m_bOpen; }
    bool isEntryChosen() const noexcept { return m_bEntryChosen; }
    bool isScrolling() const noexcept { return m_bScrolling; }
    const OV::GP::Rect& getPopupRect() const noexcept { return m_rectPopup; }
    const OV::GP::Rect& getContentRect() const noexcept { return m_rectContent; }
    OV::GP::Point getScrollOffset() const noexcept { return m_ptScrollOffset; }
    PopupMenu* getRootMenu() const noexcept { return m_pRootMenu; }
    void setOpenButtons(std::int32_t buttons) noexcept { m_iOpenButtons = buttons; }
    void setFixedWidth(std::int32_t width) noexcept { m_iFixedWidth = width; }
    void setMinWidth(std::int32_t width) noexcept { m_iMinWidth = width; }
    void setMaxHeight(std::int32_t height) noexcept { m_iMaxHeight = height; }
    std::int32_t getClickGuard() const noexcept { return m_iClickGuard; }

    static std::uint32_t s_uIDFont;
    static std::uint32_t s_colorBackground;
    static std::uint32_t s_colorSelection;
    static std::uint32_t s_colorShadow;
    static std::uint32_t s_colorContent;
    static bool s_bUseSelectionFont;
    static PopupMenu* m_pMasterPopup;
    static PopupMenu* m_pLastHighLightedPopup;

private:
    // The top menu of this cascade (this one for a top menu).
    PopupMenu* root() noexcept;
    const PopupMenu* root() const noexcept;
    Font* rootFont() const noexcept;
    FormManager* formManagerOf(Form* form) const;
    std::int32_t rowHeight() const;
    std::int32_t separatorHeight() const noexcept { return m_iRowSpacing + 1; }
    std::int32_t entryHeight(const Entry& entry) const;
    static bool isSeparator(const Entry& entry) noexcept { return entry.m_bDisabled && entry.m_strText.empty(); }
    std::int32_t markColumnWidth() const;
    bool thumbHit(OV::GP::Point point) const;
    PopupMenu* findDraggingMenu();
    void notifyClosed(std::uint32_t eventId, void* eventData);

    void drawMenu(OV::UIA::Picture& picture);
    void drawFrame(OV::UIA::Picture& picture);
    void drawScrollBar(OV::UIA::Picture& picture);
    void drawTextContent(OV::UIA::Picture& picture);

    bool onMouseMove(OV::GP::Point point);
    bool onLButtonDown(OV::GP::Point point);
    bool onLButtonUp(OV::GP::Point point, void* eventData);
    bool onMouseWheel(std::int32_t delta, bool page);

    std::int32_t m_iClickGuard = -1;
    PopupMenu* m_pRootMenu = nullptr;
    std::int32_t m_iRowSpacing = 2;
    std::int32_t m_iBorder = 4;
    std::int32_t m_iTextMargin = 0;
    std::int32_t m_iMarkColumn = 3;
    std::int32_t m_iShadowSize = 1;
    std::int32_t m_iFixedWidth = -1;
    std::int32_t m_iMinWidth = -1;
    std::int32_t m_iMaxHeight = -1;
    bool m_bOverlay = false;
    std::int32_t m_iScrollBarWidth = 12;
    OV::GP::Point m_ptScrollOffset;
    bool m_bDraggingThumb = false;
    bool m_bScrolling = false;
    std::int32_t m_iDragStartY = 0;
    OV::GP::Point m_ptDragStartOffset;
    OV::GP::Rect m_rectScrollBar;
    OV::GP::Rect m_rectThumb;
    OV::GP::Rect m_rectContent;
    float m_fWheelRemainder = 0.0f;
    std::vector<Entry*> m_entries;
    std::int32_t m_iSelectedIndex = -1;
    std::int32_t m_iHighlightedIndex = -1;
    std::int32_t m_iOpenButtons = 1;
    OV::GP::Rect m_rectPopup;
    bool m_bOpen = false;
    OV::GP::Rect m_rectOriginal;
    bool m_bEntryChosen = false;
    std::uint32_t m_colorBackground;
    std::uint32_t m_colorSelection;
    std::uint32_t m_colorShadow;
    std::uint32_t m_colorContent;
    FontRef m_refFont;
    bool m_bUseSelectionFont;
    // The form the menu was initialised on; the font goes back to its manager.
    Form* m_pInitForm = nullptr;
    // The form whose visible size bounded the last opening.
    Form* m_pAreaForm = nullptr;
};

} // namespace OV::QGL
