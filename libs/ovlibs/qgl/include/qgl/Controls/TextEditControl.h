#pragma once
// OV::QGL::TextEditControl ("TextEdit"): the toolkit's single- or multi-line text field with a
// cursor, a selection, the input method's composition range, clipboard commands, dragging the
// selection out and dropping outside text in, read-only, selectable read-only and masked modes.
// Editing happens in an explicit edit mode that begins with a click or startEditMode and ends
// with Return, Tab, the loss of key focus or a call; listeners then get 100001 with the text.
// Display lines are computed from the start of the text whenever they are needed: nothing is
// cached. Positions are byte indexes on character boundaries; a byte that starts no valid UTF-8
// sequence is one character of its own. Pictures and font are borrowed from the form's managers
// between onInit and onDestroy. Main thread.

#include <cstdint>
#include <string>

#include "qgl/Controls/ScrollablePaneControl.h"
#include "qgl/PanelItemText.h"
#include "uia/DropSource.h"
#include "uia/TextInputBase.h"

namespace OV::UIA {
struct KeyEventData;
struct MouseEventData;
} // namespace OV::UIA

namespace OV::QGL {

class Font;

class TextEditControl : public ScrollablePaneControl, public OV::UIA::TextInputBase, public OV::UIA::DropSource {
public:
    static constexpr std::uint32_t kVersion = 6;
    enum eState : std::uint32_t { eIdle = 0, eEditing = 1, eSelecting = 2 };
    enum eReadOnly : std::uint32_t { eEditable = 0, eReadOnlyMode = 1, eSelectableReadOnly = 2 };
    // The text-changed notification.
    static constexpr std::uint32_t kEditEvent = 100006;

    // The end-of-edit notification (100001): the text follows the cause.
    struct TextEventData : ControlEventData {
        const char* text = nullptr;
    };

    // The field's panel with a way back to the field, so that a changed text keeps the cursor
    // and the composition inside it.
    class TextPanelItem : public DETAIL::TextPanelItem {
    public:
        explicit TextPanelItem(TextEditControl& owner) : m_owner(owner) {}
        bool setText(const std::string& text);

    private:
        TextEditControl& m_owner;
    };

    static bool s_bTextDragable;
    static bool s_bReleaseFocusBeforeDataEvent;

    static const char* getClassID() noexcept { return "TextEdit"; }
    static Control* createControl();

    TextEditControl();
    ~TextEditControl() override;

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void setEnable(bool enable) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(OV::UIA::Picture& picture) override;
    using Control::onDraw;
    void onReleaseKeyFocus() override;
    // Versions 1 to 6; 0 fails; a newer one is refused (reported once) instead of ending the
    // program.
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;

    virtual bool onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data);
    virtual bool onKeyEvent(std::uint32_t eventId, void* data);
    virtual void onEdit();
    void selectAll() override;
    int getLineHeight() const override;
    // Inserts input at pos (clamped), calls onEdit and returns the position after it.
    virtual int insertText(std::string& text, const std::string& input, int pos);
    virtual int getCursorPosFromPixel(const OV::GP::Point& point, bool& atEnd) const;
    void getTotalSize(int& width, int& height) const override;
    bool canDragStart(const OV::GP::Point& point) override;
    tRange getSelectedRange() const override;
    void setSelectedRange(const tRange& range) override;
    tRange getMarkedRange() const override;
    void setMarkedRange(const tRange& range) override;
    OV::GP::Rect screenRectForRange(const tRange& range) const override;

    const std::string& getText() const noexcept { return m_textPanel.getText(); }
    TextPanelItem& getTextPanelItem() noexcept { return m_textPanel; }
    Font* getFont() const;
    eDrawMode getDrawMode() const noexcept { return m_textPanel.getDrawMode(); }
    std::uint32_t getColor() const noexcept { return m_textPanel.getColour(); }
    void setText(const char* text);
    void setText(const std::string& text);
    void setValue(const std::string& text);
    void setFontID(std::uint32_t id);
    void setPictureID(std::uint32_t id);
    void setDrawMode(eDrawMode mode);
    void setHorzAlignment(eAlignment alignment);
    void setCropMode(eCropMode mode);
    void setCropString(const std::string& crop);
    void setTextBorderTop(int v);
    void setTextBorderBottom(int v);
    void setTextBorderLeft(int v);
    void setTextBorderRight(int v);
    void setTextPanelPropertiesFrom(const DETAIL::TextPanelItem& from);
    void setMultiLine(bool multiLine);
    void setReadOnly(bool readOnly);
    void setReadOnlyMode(std::uint32_t mode) noexcept { m_readOnly = mode; }
    void setMasked(bool masked) noexcept
    {
        m_masked = masked;
        if (masked)
            m_multiLine = false;
    }
    void setTextDraggable(bool on) noexcept { m_textDraggable = on; }
    void setDisabledFrame(bool on) noexcept { m_disabledFrame = on; }
    void setFocusFrame(bool on) noexcept { m_focusFrame = on; }
    void setForcedFrame(std::uint32_t frame) noexcept { m_forcedFrame = frame; }
    void setLineSpacing(int spacing) noexcept { m_lineSpacing = spacing; }
    void setDoubleClickMode(int mode) noexcept { m_doubleClickMode = mode; }
    void setTrimWrappedSpaces(bool on) noexcept { m_trimWrappedSpaces = on; }
    void setReleaseFocusBeforeDataEvent(bool on) noexcept { m_releaseFocusBeforeDataEvent = on; }
    bool startEditMode(const OV::GP::Point& point);
    void endEditMode(std::uint32_t eventId, OV::UIA::EventData* eventData);
    void leaveEditMode() { endEditMode(0, nullptr); }
    void cancelEditMode();
    void getSelection(int& first, int& second, bool relativeToFirstVisible) const;
    void onCopy();
    void onCut();
    void onPaste();
    void adjustSize();

    // Line layout and keyboard.
    const char* getNextLineInternal(const char* lineStart, int& length, int* width, int* available) const;
    void scrollCursorIntoView();
    void selectWord(int pos);
    void processInputString(const std::string& input, bool marked);
    // Number of display lines (an empty text has one).
    int getNumLines() const;
    // The display line of pos (by the end-of-line flag) with its start and length.
    int getLineOfPos(int pos, int* start = nullptr, int* length = nullptr) const;

    // Drawing.
    void drawPanelAndBackground(OV::UIA::Picture& picture);
    void onDrawMultiLine(OV::UIA::Picture& picture);
    void onDrawSingleLine(OV::UIA::Picture& picture);
    std::uint32_t getPanelFrameIndex() const;

    eState getState() const noexcept { return m_state; }
    std::uint32_t getReadOnlyMode() const noexcept { return m_readOnly; }
    bool isMultiLine() const noexcept { return m_multiLine; }
    bool isMasked() const noexcept { return m_masked; }
    int getCursor() const noexcept { return m_cursor; }
    int getFirstVisible() const noexcept { return m_firstVisible; }
    bool getEndOfLineFlag() const noexcept { return m_endOfLine; }
    bool isCursorShown() const noexcept { return m_cursorShown; }
    void setCursorShown(bool shown) noexcept { m_cursorShown = shown; }
    void setCursor(int pos) noexcept { m_cursor = pos; }

private:
    friend class TextPanelItem;
    void clearSelection() noexcept { m_anchor = m_selEnd = -1; }
    bool hasSelection() const noexcept { return m_anchor >= 0 && m_selEnd >= 0 && m_anchor != m_selEnd; }
    void clearComposition();
    void eraseSelection();
    void startTextInput();
    void endTextInput();
    void resetMarkedRange();
    void changedLook();
    bool startDrag(const OV::GP::Point& point);
    bool moveKey(std::uint32_t code, std::uint32_t modifiers);
    int nextPos(int pos) const noexcept;
    int prevPos(int pos) const noexcept;
    int availableWidth() const;

    TextPanelItem m_textPanel;
    std::uint32_t m_readOnly = eEditable;
    bool m_multiLine = false;
    bool m_masked = false;
    bool m_textDraggable;
    bool m_disabledFrame = false;
    bool m_focusFrame = false;
    int m_lineSpacing = 0;
    std::string m_savedText;
    eState m_state = eIdle;
    int m_doubleClickMode = 1;
    int m_cursor = -1;
    int m_firstVisible = 0;
    int m_anchor = -1;
    int m_selEnd = -1;
    int m_compositionStart = 0;
    int m_compositionEnd = 0;
    std::uint32_t m_forcedFrame = 0;
    bool m_cursorShown = false;
    bool m_endOfLine = false;
    bool m_blinkTimerRunning = false;
    bool m_ignoreNextRelease = false;
    bool m_trimWrappedSpaces = false;
    bool m_releaseFocusBeforeDataEvent;
    bool m_oldColoursPending = false;
    std::uint32_t m_oldSelectionFontPicture = 0;
    std::uint32_t m_oldColour = 0;
    std::uint32_t m_oldCursorPicture = 0;
};

} // namespace OV::QGL
