// A label with a TrueType font (DejaVu Sans as "TTFd", from the resource map) draws its text as
// the text item draws it into the rectangle inside its four borders, over its panel, pixel for
// pixel; borders that leave no room draw no text.

#include "ControlTestSupport.h"

#include "../Resource/QglResources.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/PanelItemText.h"

namespace QGLTest {
namespace {

using OV::QGL::Font;
using OV::QGL::LabelControl;

constexpr std::uint32_t kFontData = 40;
constexpr std::uint32_t kFont = 41;
constexpr std::uint32_t kPanel = 0xFFE0E0E0;

class LabelText : public FormFixture {
protected:
    void SetUp() override
    {
        m_data.addDejaVu(kFontData);
        m_data.addWritten("FNT ", kFont, [](OV::GP::Stream& s) {
            Font font;
            font.setMode(Font::eModeTrueType);
            font.setFontResourceID(kFontData, 0);
            font.setFontHeight(12);
            font.setTextColour(0xFF102030);
            ASSERT_TRUE(font.write(s));
        });
        FormFixture::SetUp();
    }

    LabelControl* label(const Rect& r)
    {
        auto* control = new LabelControl;
        control->setPosition(r);
        control->setColor(kPanel);
        m_form->addControl(control);
        control->setFontID(kFont);
        control->setText("Level 7");
        return control;
    }

    // What the text item draws into `inner` over the panel colour.
    std::unique_ptr<OV::UIA::Picture> expected(const Rect& outer, const Rect& inner)
    {
        auto picture = canvas(120, 40, kCanvas);
        picture->fillArea(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, kPanel);
        OV::QGL::DETAIL::TextItem text;
        text.setFontID(kFont, m_form->getFontManager(), false);
        text.setText("Level 7");
        text.draw(*picture, inner, nullptr, false);
        text.deInit(m_form->getFontManager());
        return picture;
    }

    static constexpr std::uint32_t kCanvas = 0xFF000000;
    qgltest::Resources m_data;
};

TEST_F(LabelText, DrawsItsTextInsideTheBorders)
{
    LabelControl* control = label({10, 5, 110, 30});
    ASSERT_NE(control->getFont(), nullptr);
    EXPECT_EQ(control->getFontID(), kFont);
    auto target = canvas(120, 40, kCanvas);
    control->onDraw(*target);
    auto reference = expected({10, 5, 110, 30}, {11, 6, 109, 29});
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            ASSERT_EQ(pixel(*target, x, y), pixel(*reference, x, y)) << x << "," << y;
            inked += pixel(*target, x, y) != kPanel && pixel(*target, x, y) != kCanvas;
        }
    EXPECT_GT(inked, 20) << "the text shows";

    // Borders that leave no room: the panel alone.
    control->setTextBorderRight(100);
    target = canvas(120, 40, kCanvas);
    control->onDraw(*target);
    for (int y = 5; y < 30; ++y)
        for (int x = 10; x < 110; ++x)
            ASSERT_EQ(pixel(*target, x, y), kPanel) << x << "," << y;
}

TEST_F(LabelText, FontGoesBackWithTheLabel)
{
    LabelControl* control = label({0, 0, 50, 20});
    OV::QGL::FontManager* fonts = m_form->getFontManager();
    ASSERT_NE(control->getFont(), nullptr);
    ASSERT_NE(fonts->findEntry(kFont), nullptr);
    EXPECT_EQ(fonts->findEntry(kFont)->getRefCount(), 1);
    control->setFontID(kFont);
    EXPECT_EQ(fonts->findEntry(kFont)->getRefCount(), 1) << "the same id takes no second reference";
    m_form->removeAllControls();
    EXPECT_EQ(fonts->findEntry(kFont)->getRefCount(), 0);
    EXPECT_EQ(fonts->findEntry(kFont)->getResource(), nullptr);
}

} // namespace
} // namespace QGLTest
