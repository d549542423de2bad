/*
 * Draws a line of text over an optional picture or coloured panel. Nearly all of its state sits in
 * one panel item, m_textPanel, and the picture's frame index is kept beside it. The setters pass a
 * new value to that item and, when it makes a difference, refit the control's rectangle and
 * request a repaint. onInit loads the picture and the font through the form's managers, and
 * onDestroy gives them back. The same state travels through read and write in a versioned record.
 */
#include "qgl/Controls/LabelControl.h"

#include "gp/Stream.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "uia/Picture.h"

namespace OV::QGL {

LabelControl::LabelControl()
{
    setFormLayer(0);
    m_textPanel.setDrawMode(eDrawColour);
    m_textPanel.setColour(0xFFB0B0B0);
    m_textPanel.setTextBorderLeft(1);
    m_textPanel.setTextBorderRight(1);
    m_textPanel.setTextBorderTop(1);
    m_textPanel.setTextBorderBottom(1);
}

LabelControl::~LabelControl() = default;

Control* LabelControl::createControl()
{
    return new LabelControl;
}

const char* LabelControl::getClassID()
{
    return "Label";
}

bool LabelControl::isTransparent() const
{
    return !m_textPanel.isOpaque();
}

// Works on a copy of the rectangle: the panel item may alter the copy, and setPosition then stores
// it, so the size changes through the base class and not behind its back.
void LabelControl::adjustSize()
{
    GP::Rect r = getPosition();
    m_textPanel.adjustSize(r);
    setPosition(r);
}

void LabelControl::onInit(Form* form)
{
    Control::onInit(form);
    // Without a form both managers stay null and the two loading steps are skipped, but the size
    // is still adjusted.
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    FontManager* fonts = form != nullptr ? form->getFontManager() : nullptr;
    auto& ref = m_textPanel.getPictureRef();
    // ID 0 stands for no picture. A reference that already holds its picture is left alone, so a
    // repeated onInit does not allocate it twice.
    if (pictures != nullptr && ref.getID() != 0 && ref.get() == nullptr)
        ref.alloc(pictures, false);
    if (fonts != nullptr)
        m_textPanel.init(fonts, false);
    // Comes last so that the panel item already has its picture and font when it works out the
    // rectangle.
    adjustSize();
}

void LabelControl::onDestroy()
{
    // The managers are reached through the form and the resources go back before
    // Control::onDestroy runs, the reverse of the order in onInit.
    Form* form = getForm();
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    FontManager* fonts = form != nullptr ? form->getFontManager() : nullptr;
    auto& ref = m_textPanel.getPictureRef();
    ref.release(pictures);
    if (fonts != nullptr)
        m_textPanel.deInit(fonts);
    Control::onDestroy();
}

void LabelControl::onDraw(UIA::Picture& picture)
{
    const GP::Rect& r = getPosition();
    m_textPanel.DETAIL::PanelItem::draw(picture, r, m_uPictureIndex, r);
    // The panel fills the whole rectangle, while the text is inset by the four borders: with left
    // 10, right 110 and borders of 1 it gets 11 to 109.
    const GP::Rect text{r.left + m_textPanel.getTextBorderLeft(), r.top + m_textPanel.getTextBorderTop(),
                        r.right - m_textPanel.getTextBorderRight(), r.bottom - m_textPanel.getTextBorderBottom()};
    // Borders larger than the control would put right before left; such a rectangle gets no text.
    if (text.right >= text.left && text.bottom >= text.top)
        m_textPanel.DETAIL::TextItem::draw(picture, text, nullptr, false);
}

void LabelControl::setText(const char* text)
{
    if (m_textPanel.setText(text)) {
        adjustSize();
        invalidate(0);
    }
}

void LabelControl::setText(const std::string& text)
{
    if (m_textPanel.setText(text)) {
        adjustSize();
        invalidate(0);
    }
}

void LabelControl::setDrawMode(eDrawMode mode)
{
    if (m_textPanel.getDrawMode() == mode)
        return;
    m_textPanel.setDrawMode(mode);
    adjustSize();
    invalidate(0);
}

void LabelControl::setColor(std::uint32_t colour)
{
    if (m_textPanel.getColour() == colour)
        return;
    m_textPanel.setColour(colour);
    adjustSize();
    invalidate(0);
}

void LabelControl::setTextBorderTop(std::int32_t border)
{
    if (m_textPanel.getTextBorderTop() == border)
        return;
    m_textPanel.setTextBorderTop(border);
    adjustSize();
    invalidate(0);
}

void LabelControl::setTextBorderRight(std::int32_t border)
{
    if (m_textPanel.getTextBorderRight() == border)
        return;
    m_textPanel.setTextBorderRight(border);
    adjustSize();
    invalidate(0);
}

void LabelControl::setHorzAlignment(eAlignment alignment)
{
    if (m_textPanel.setHorzAlignment(alignment)) {
        adjustSize();
        invalidate(0);
    }
}

void LabelControl::setVertAlignment(eAlignment alignment)
{
    if (m_textPanel.setVertAlignment(alignment)) {
        adjustSize();
        invalidate(0);
    }
}

void LabelControl::setPictureIndex(std::uint32_t index)
{
    // Switching frames leaves the rectangle as it is, so unlike the other setters this one only
    // repaints.
    if (index == m_uPictureIndex)
        return;
    m_uPictureIndex = index;
    invalidate(0);
}

void LabelControl::setPictureID(std::uint32_t id)
{
    // Before the control is on a form the manager is null; a picture whose ID is set but not
    // loaded is then allocated by onInit.
    Form* form = getForm();
    if (m_textPanel.setPictureID(id, form != nullptr ? form->getPictureManager() : nullptr, false)) {
        adjustSize();
        invalidate(0);
    }
}

void LabelControl::setFontID(std::uint32_t id)
{
    Form* form = getForm();
    if (m_textPanel.setFontID(id, form != nullptr ? form->getFontManager() : nullptr, false)) {
        adjustSize();
        invalidate(0);
    }
}

const std::string& LabelControl::getText() const noexcept
{
    return m_textPanel.getText();
}

std::uint32_t LabelControl::getPictureID() const noexcept
{
    return m_textPanel.getPictureRef().getID();
}

UIA::Picture* LabelControl::getPicture() const noexcept
{
    return m_textPanel.getPictureRef().get();
}

std::uint32_t LabelControl::getFontID() const noexcept
{
    return m_textPanel.getFontRef().getID();
}

Font* LabelControl::getFont() const noexcept
{
    return m_textPanel.getFontRef().get();
}

bool LabelControl::read(GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    if (version > 2) {
        Lib::reportInvalidVersion("Invalid Label control resource version!");
        return false;
    }
    if (!m_textPanel.read(stream))
        return false;
    // Only version 2 carries the index. Versions 0 and 1 end after the panel data, so the index is
    // reset to 0 without reading further.
    m_uPictureIndex = version == 2 ? stream.readU32() : 0;
    return Lib::isStreamGood(stream);
}

bool LabelControl::write(GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    // Must stay in step with read, which expects the picture index after the panel data for this
    // version.
    stream.writeU32(2);
    if (!m_textPanel.write(stream))
        return false;
    stream.writeU32(m_uPictureIndex);
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
