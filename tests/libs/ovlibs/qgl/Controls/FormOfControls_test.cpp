// A form holding one control of each stock class, written with the toolkit's writers and read back
// through the form reader: each control comes back as its class under its registered name with its
// settings, so every record is read to its last byte and no further. A control record above its
// reader's version ends the form's read with false (reported, not fatal).

#include "ControlTestSupport.h"

#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/LevelMonitorControl.h"
#include "qgl/Controls/ScopeControl.h"
#include "qgl/Controls/SelectorControl.h"
#include "qgl/Controls/ShadeAreaControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Lib.h"

namespace QGLTest {
namespace {

using namespace OV::QGL;

class FormOfControls : public FormFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Lib::init());
        FormFixture::SetUp();
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        Lib::deInit();
    }

    // Made by the registry, as the form reader makes them, so each carries its class name.
    template <class T>
    T* add(const char* className, std::uint32_t id, const Rect& r)
    {
        auto* control = dynamic_cast<T*>(Control::createObject(className));
        EXPECT_NE(control, nullptr) << className;
        control->setPosition(r);
        control->setID(id);
        m_form->addControl(control);
        return control;
    }
};

TEST_F(FormOfControls, EveryStockControlComesBackFromTheFormRecord)
{
    auto* label = add<LabelControl>("Label", 1, {0, 0, 40, 10});
    label->setText("Cutoff");
    label->setPictureIndex(3);
    auto* shade = add<ShadeAreaControl>("Shade Area", 2, {0, 10, 40, 20});
    shade->setColor(0x40112233);
    add<ScopeControl>("scope.dll", 3, {0, 20, 40, 60});
    add<LevelMonitorControl>("LevelMonitor", 4, {40, 0, 50, 10});
    auto* button = add<SwitchControl>("switch.dll", 5, {50, 0, 70, 10});
    button->setBehaviour(SwitchControl::eMomentary);
    button->setText("Go");
    auto* slider = add<SelectorControl>("Selector", 6, {70, 0, 80, 100});
    slider->setSteps(127);
    slider->setMinValue(-64);
    slider->setMaxValue(63);
    slider->setDefaultGesture(2);

    RecordStream record;
    ASSERT_TRUE(m_form->write(record.stream()));
    Form copy;
    copy.setResourceManager(&m_resources);
    ASSERT_TRUE(copy.read(record.rewound()));
    copy.init();

    struct Row {
        std::uint32_t id;
        const char* className;
    };
    const Row rows[] = {{1, "Label"},        {2, "Shade Area"}, {3, "scope.dll"},
                       {4, "LevelMonitor"}, {5, "switch.dll"}, {6, "Selector"}};
    for (const Row& row : rows) {
        Control* c = copy.getControl(row.id);
        ASSERT_NE(c, nullptr) << row.className;
        EXPECT_EQ(c->getClassName(), row.className);
        EXPECT_EQ(c->getPosition(), m_form->getControl(row.id)->getPosition()) << row.className;
    }
    EXPECT_EQ(static_cast<LabelControl*>(copy.getControl(1))->getText(), "Cutoff");
    EXPECT_EQ(static_cast<LabelControl*>(copy.getControl(1))->getPictureIndex(), 3u);
    EXPECT_EQ(static_cast<ShadeAreaControl*>(copy.getControl(2))->getColor(), 0x40112233u);
    EXPECT_EQ(static_cast<SwitchControl*>(copy.getControl(5))->getBehaviour(), SwitchControl::eMomentary);
    EXPECT_EQ(static_cast<SwitchControl*>(copy.getControl(5))->getText(), "Go");
    auto* readSlider = static_cast<SelectorControl*>(copy.getControl(6));
    EXPECT_EQ(readSlider->getSteps(), 127u);
    EXPECT_EQ(readSlider->getMinValue(), -64.0f);
    EXPECT_EQ(readSlider->getDefaultGesture(), 2u);
    EXPECT_EQ(static_cast<ScopeControl*>(copy.getControl(3))->getValueCount(), 40) << "initialised on the form";
}

TEST_F(FormOfControls, ANewerControlRecordFailsTheFormRead)
{
    // Form version 6 without background picture, one shade area of record version 2.
    RecordStream record;
    record.u32(6).panel(1, 0xFFB0B0B0, 0).s32(100).s32(100);
    record.stream().writeU8(0);
    record.str("").s32(1);
    record.u32(1).u32(9).str("Shade Area").str("").header({0, 0, 5, 5}).u32(2).u32(0xFF000000);
    Form form;
    form.setResourceManager(&m_resources);
    EXPECT_FALSE(form.read(record.rewound()));
    EXPECT_EQ(form.getControl(9), nullptr);
}

} // namespace
} // namespace QGLTest
