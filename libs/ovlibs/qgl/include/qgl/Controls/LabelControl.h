#pragma once
// OV::QGL::LabelControl: a panel background with a line of text on it. Passive: it sends no
// control events. Owned by its form; its picture and font are borrowed from the form's managers
// between onInit and onDestroy. Main thread.

#include "qgl/Control.h"
#include "qgl/PanelItemText.h"

#include <cstdint>
#include <string>

namespace OV::QGL {

class Font;

class LabelControl : public Control {
public:
    LabelControl();
    ~LabelControl() override;

    static Control* createControl();
    static const char* getClassID();

    bool isTransparent() const override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(UIA::Picture& picture) override;
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) override;

    // Each setter re-fits and invalidates only when the value changed.
    void setText(const char* text);
    void setText(const std::string& text);
    void setDrawMode(eDrawMode mode);
    void setColor(std::uint32_t colour);
    void setTextBorderTop(std::int32_t border);
    void setTextBorderRight(std::int32_t border);
    void setHorzAlignment(eAlignment alignment);
    void setVertAlignment(eAlignment alignment);
    void setPictureIndex(std::uint32_t index);
    void setPictureID(std::uint32_t id);
    void setFontID(std::uint32_t id);

    const std::string& getText() const noexcept;
    std::uint32_t getPictureIndex() const noexcept { return m_uPictureIndex; }
    std::uint32_t getPictureID() const noexcept;
    UIA::Picture* getPicture() const noexcept;
    std::uint32_t getFontID() const noexcept;
    Font* getFont() const noexcept;
    const DETAIL::TextPanelItem& getTextPanelItem() const noexcept { return m_textPanel; }

    // Fits the position to the panel picture (a picture panel takes the frame size).
    void adjustSize();

private:
    DETAIL::TextPanelItem m_textPanel;
    std::uint32_t m_uPictureIndex = 0;
};

} // namespace OV::QGL
