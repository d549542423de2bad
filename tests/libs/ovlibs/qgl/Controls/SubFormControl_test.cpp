// Sub-form controls: the embedded form made from a class name or a form resource and how it and
// the control size each other, events passed down with the point moved, timers relayed, and the
// record; the stacked variant embeds an empty stacked form.

#include <gtest/gtest.h>

#include "../Core/CoreFixture.h"
#include "../Resource/QglResources.h"
#include "ControlTestSupport.h"
#include "qgl/Controls/SubFormControl.h"
#include "qgl/Lib.h"
#include "qgl/StackedForm.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using QGLTest::FormFixture;
using QGLTest::RecordStream;
using qgltest::ProbeControl;

namespace {

// Each test places a sub-form control on the fixture's form through onForm and inspects the form
// it embeds, found by a registered class name or by a resource number. SetUp lays down the form
// records 700, 701 and 800, starts the library, registers ProbeForm and then lets the base fixture
// set itself up; TearDown goes the opposite way. ProbeForm carries one probe control whose
// recorded events show what came through the embedding control.
class ProbeForm : public Form {
public:
    ProbeForm()
    {
        probe = qgltest::makeProbe(3, {0, 0, 50, 50});
        addControl(probe);
        probe->setEnable(true);
        probe->setVisible(true);
    }
    ProbeControl* probe;
};

class SubForms : public FormFixture {
protected:
    void SetUp() override
    {
        for (bool resizable : {false, true}) {
            Form form;
            form.resize({300, 200});
            form.setResizable(resizable, {0, 0});
            // A failing ASSERT_TRUE leaves just the lambda, so the loop would go on, with the
            // failure still reported. Both records hold a 300 by 200 form: 700 is fixed, 701
            // resizable.
            m_data.addWritten("FRM ", resizable ? 701 : 700, [&](OV::GP::Stream& s) { ASSERT_TRUE(form.write(s)); });
        }
        // A form that embeds itself.
        Form self;
        self.resize({40, 40});
        auto* inner = new SubFormControl;
        inner->setID(1);
        inner->setClassName("SubForm");
        inner->setPosition({0, 0, 40, 40});
        // The number names the record that self is written to below, so loading 800 meets a
        // control that asks for 800 again.
        inner->setFormResourceID(800);
        self.addControl(inner);
        m_data.addWritten("FRM ", 800, [&](OV::GP::Stream& s) { ASSERT_TRUE(self.write(s)); });
        ASSERT_TRUE(Lib::init());
        // The cast gives the lambda the return type Form*; without it the type would be deduced as
        // ProbeForm*.
        Form::addFormClass("ProbeForm", [] { return static_cast<Form*>(new ProbeForm); });
        FormFixture::SetUp();
    }
    void TearDown() override
    {
        // The base fixture is torn down while the library is still initialised.
        FormFixture::TearDown();
        Lib::deInit();
    }
    template <class T = SubFormControl>
    T* onForm(const OV::GP::Rect& rect, std::uint32_t resourceId, const std::string& className = {})
    {
        auto* control = new T;
        control->setPosition(rect);
        control->setFormClassName(className);
        control->setFormResourceID(resourceId);
        m_form->addControl(control);
        control->setEnable(true);
        control->setVisible(true);
        return control;
    }
    qgltest::Resources m_data;
};

} // namespace

TEST_F(SubForms, EmbeddedFormAndControlSizeEachOther)
{
    struct Case {
        const char* name;
        std::uint32_t resource;
        const char* className;
        OV::GP::Rect control;
        OV::GP::Point form;
    };
    // Each control starts at {10, 10, 110, 60}, which is 100 by 50. The fixed form wins over it
    // and stretches the control to 10 + 300 and 10 + 200, while a resizable form shrinks to 100 by
    // 50. A failed lookup still leaves a form, sized like the control.
    const Case cases[] = {
        {"fixed resource form", 700, "", {10, 10, 310, 210}, {300, 200}},
        {"resizable resource form", 701, "", {10, 10, 110, 60}, {100, 50}},
        {"unknown class", 0, "NoSuchForm", {10, 10, 110, 60}, {100, 50}},
        {"no class, no resource", 0, "", {10, 10, 110, 60}, {100, 50}},
    };
    for (const Case& c : cases) {
        SubFormControl* control = onForm({10, 10, 110, 60}, c.resource, c.className);
        ASSERT_NE(control->getEmbeddedForm(), nullptr) << c.name;
        EXPECT_EQ(control->getPosition(), c.control) << c.name;
        EXPECT_EQ(control->getEmbeddedForm()->getVisibleSize(), c.form) << c.name;
        EXPECT_EQ(control->getEmbeddedForm()->getFormContainer(), control) << c.name;
    }
}

TEST_F(SubForms, EventsReachTheEmbeddedFormInItsCoordinates)
{
    SubFormControl* control = onForm({10, 10, 110, 60}, 0, "ProbeForm");
    auto* embedded = dynamic_cast<ProbeForm*>(control->getEmbeddedForm());
    ASSERT_NE(embedded, nullptr);
    OV::UIA::MouseButtonEventData press;
    // The control's corner is at (10, 10), so the probe must hear 15 - 10 = 5 and 20 - 10 = 10.
    press.x = 15, press.y = 20;
    control->sendEvent(OV::UIA::EventId::kMouseButton, &press);
    ASSERT_FALSE(embedded->probe->events.empty());
    EXPECT_EQ(embedded->probe->events.back().x, 5);
    EXPECT_EQ(embedded->probe->events.back().y, 10);
    // The sender's event data must come back unchanged, although the embedded form saw a moved
    // point.
    EXPECT_EQ(press.x, 15);
    EXPECT_EQ(press.y, 20);

    // The form's timer reaches the embedded form's control timers through the control.
    embedded->probe->setTimer(0, 0);
    OV::UIA::TimerEventData tick;
    // The tick goes to the outer form, not to the control, so it has to pass through two forms
    // before it reaches the probe.
    m_form->sendEvent(OV::UIA::EventId::kTimer, &tick);
    EXPECT_EQ(embedded->probe->count(OV::UIA::EventId::kTimer), 1u);

    OV::GP::Point point{1, 2};
    control->translatePointFormToContainer(*embedded, point);
    EXPECT_EQ(point, (OV::GP::Point{11, 12}));
}

TEST_F(SubForms, ChangingTheResourceReplacesTheForm)
{
    SubFormControl* control = onForm({10, 10, 110, 60}, 700);
    const Form* first = control->getEmbeddedForm();
    // Setting the same number again must keep the very same object; a reload would invalidate
    // pointers held to the form.
    control->setFormResourceID(700);
    EXPECT_EQ(control->getEmbeddedForm(), first);
    control->setFormResourceID(701);
    ASSERT_NE(control->getEmbeddedForm(), nullptr);
    // Compared by resource number, since a new form could be allocated at the address the old one
    // had.
    EXPECT_EQ(control->getEmbeddedForm()->getResourceID(), 701u);
}

TEST_F(SubForms, StackedVariantEmbedsAnEmptyStackedForm)
{
    auto* control = onForm<StackedSubFormControl>({0, 0, 80, 40}, 700);
    ASSERT_NE(control->getStackedForm(), nullptr);
    // The 700 passed to onForm does not stick: this variant reports no resource and holds a stack
    // without forms.
    EXPECT_EQ(control->getFormResourceID(), 0u);
    EXPECT_EQ(control->getStackedForm()->getFormCount(), 0u);
}

TEST_F(SubForms, RecordRoundTripsAndNewerVersionsAreRefused)
{
    SubFormControl source;
    source.setFormClassName("ProbeForm");
    source.setFormResourceID(12);
    RecordStream out;
    ASSERT_TRUE(source.write(out.stream()));
    SubFormControl copy;
    ASSERT_TRUE(copy.read(out.rewound()));
    EXPECT_EQ(copy.getFormClassName(), "ProbeForm");
    EXPECT_EQ(copy.getFormResourceID(), 12u);
    for (std::uint32_t version : {0u, 2u}) {
        RecordStream bad;
        bad.header({0, 0, 10, 10}).u32(version).str("x").u32(1);
        SubFormControl refused;
        EXPECT_FALSE(refused.read(bad.rewound())) << version;
    }
}

TEST_F(SubForms, AFormThatEmbedsItselfStopsNesting)
{
    SubFormControl* control = onForm({0, 0, 40, 40}, 800);
    int depth = 0;
    // Walks down one embedded form per turn and ends at a control that embeds nothing. The check
    // for an empty list comes before the access to element 0.
    for (Form* form = control->getEmbeddedForm(); form != nullptr;) {
        ++depth;
        auto* nested = form->getControls().empty() ? nullptr : dynamic_cast<SubFormControl*>(form->getControls()[0]);
        form = nested != nullptr ? nested->getEmbeddedForm() : nullptr;
    }
    // More than one level proves that the recursion really started, and the upper bound that it
    // was cut off.
    EXPECT_GT(depth, 1);
    EXPECT_LE(depth, 16);
}
