// Class registries: lookups by exact name, first registration wins, emptied by deInit.

#include "CoreFixture.h"

#include <memory>
#include <type_traits>

#include "gp/Assert.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Menus/ButtonMenu.h"
#include "qgl/Controls/TreeControl.h"
#include "qgl/Controls/LevelMonitorControl.h"
#include "qgl/Controls/ScopeControl.h"
#include "qgl/Controls/SelectorControl.h"
#include "qgl/Controls/ShadeAreaControl.h"
#include "qgl/Controls/SwitchControl.h"

using namespace OV::QGL;
using qgltest::ProbeControl;

namespace {

class RegistryTest : public qgltest::ToolkitTest {};

Control* makeGeneric()
{
    auto* control = new GenericControl();
    control->setID(99);
    return control;
}

const char* probeName()
{
    return "Probe";
}

Form* makeNoForm()
{
    return nullptr;
}

} // namespace

TEST_F(RegistryTest, InitRegistersTheStockControlsUnderBothNames)
{
    struct Case {
        const char* name;
        bool (*isKind)(const Control*);
    };
    auto kind = [](auto* sample) {
        using T = std::remove_pointer_t<decltype(sample)>;
        return +[](const Control* c) { return dynamic_cast<const T*>(c) != nullptr; };
    };
    const Case cases[] = {
        {"ButtonMenu", kind((ButtonMenuControl*)nullptr)},
        {"Generic", kind((GenericControl*)nullptr)},
        {"Label", kind((LabelControl*)nullptr)},
        {"LevelMonitor", kind((LevelMonitorControl*)nullptr)},
        {"levelMonitor.dll", kind((LevelMonitorControl*)nullptr)},
        {"Scope", kind((ScopeControl*)nullptr)},
        {"scope.dll", kind((ScopeControl*)nullptr)},
        {"Selector", kind((SelectorControl*)nullptr)},
        {"selector.dll", kind((SelectorControl*)nullptr)},
        {"ShadeArea", kind((ShadeAreaControl*)nullptr)},
        {"Shade Area", kind((ShadeAreaControl*)nullptr)},
        {"Switch", kind((SwitchControl*)nullptr)},
        {"switch.dll", kind((SwitchControl*)nullptr)},
        {"Tree View", kind((OV::QGL::TreeControl*)nullptr)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Control> control(Control::createObject(c.name));
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_TRUE(c.isKind(control.get())) << c.name;
        EXPECT_EQ(control->getClassName(), c.name);
    }
    // Case-sensitive, and the classic list is the application's to register.
    EXPECT_EQ(Control::createObject("switch"), nullptr);
    EXPECT_EQ(Control::createObject("List"), nullptr);
}

TEST_F(RegistryTest, LookupIsExactAndTheFirstRegistrationWins)
{
    Control::addControlClass("Generic", &makeGeneric);
    Control::addControlClass(&probeName, &ProbeControl::createControl);

    std::unique_ptr<Control> generic(Control::createObject("Generic"));
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->getClassName(), "Generic");
    EXPECT_EQ(generic->getID(), 0u) << "the later duplicate must never be used";

    std::unique_ptr<Control> probe(Control::createObject("Probe"));
    ASSERT_NE(dynamic_cast<ProbeControl*>(probe.get()), nullptr);
    EXPECT_EQ(probe->getClassName(), "Probe");

    for (const char* missing : {"generic", "Generi", "Generic ", "List", ""})
        EXPECT_EQ(Control::createObject(missing), nullptr) << missing;
}

TEST_F(RegistryTest, DeInitEmptiesBothRegistriesAndInitRefillsThem)
{
    Form::addFormClass("Panel", &makeNoForm);
    Lib::deInit();
    EXPECT_FALSE(Lib::isInitialized());
    EXPECT_EQ(Control::createObject("Generic"), nullptr);
    EXPECT_EQ(Form::findFormClass("Panel"), nullptr);
    EXPECT_TRUE(Lib::isSetUseLegacyAlphaCompositing());

    ASSERT_TRUE(Lib::init());
    std::unique_ptr<Control> again(Control::createObject("Generic"));
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(Lib::isSetUseLegacyAlphaCompositing());
}

TEST_F(RegistryTest, FormClassesFollowTheSameRule)
{
    Form::addFormClass("Panel", &makeNoForm);
    Form::addFormClass("Panel", nullptr);
    EXPECT_EQ(Form::findFormClass("Panel"), &makeNoForm);
    EXPECT_EQ(Form::findFormClass("panel"), nullptr);
}

TEST(RegistryDeathTest, SecondInitIsAnAssertionFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT((Lib::init(), Lib::init()), ::testing::ExitedWithCode(1),
                "Error libs/ovlibs/qgl/Core/src/Init_QGL:55");
}
