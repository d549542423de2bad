// Class registries: lookups by exact name, first registration wins, emptied by deInit.

#include "CoreFixture.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "gp/Assert.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/ObjectBoxControl.h"
#include "qgl/Controls/SubFormControl.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/Lists/ListControlDefImpl.h"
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

// Each test starts with the library already initialised by the fixture, so the stock table is
// there before the first lookup. A test adds its own creators or tears the library down, then asks
// the control or form registry by name and checks what comes back. Control lookups hand out raw
// pointers that the tests take over in a unique_ptr, while form lookups return the creator
// function itself. The last test stands outside the fixture because it has to see a first and a
// second initialisation.
class RegistryTest : public qgltest::ToolkitTest {};

// The id 99 is a marker: a control from the stock creator has id 0, so the id tells which of two
// creators under one name was run.
Control* makeGeneric()
{
    auto* control = new GenericControl();
    control->setID(99);
    return control;
}

// Registration accepts a function that returns the name as well as a plain string; this one feeds
// that overload.
const char* probeName()
{
    return "Probe";
}

// The tests compare just the address of this creator, so it has no form to build.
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
    // The null sample carries nothing but its type. The unary plus turns the captureless lambda
    // into a plain function pointer, which is what lets checks for different classes sit in one
    // array.
    auto kind = [](auto* sample) {
        using T = std::remove_pointer_t<decltype(sample)>;
        return +[](const Control* c) { return dynamic_cast<const T*>(c) != nullptr; };
    };
    const Case cases[] = {
        {"ButtonMenu", kind((ButtonMenuControl*)nullptr)},
        {"ButtonMenuControl2", kind((ButtonMenuControl2*)nullptr)},
        {"Generic", kind((GenericControl*)nullptr)},
        {"Label", kind((LabelControl*)nullptr)},
        {"LevelMonitor", kind((LevelMonitorControl*)nullptr)},
        {"levelMonitor.dll", kind((LevelMonitorControl*)nullptr)},
        {"List2", kind((ListControl2*)nullptr)},
        {"ObjectBoxControl", kind((ObjectBoxControl*)nullptr)},
        {"Scope", kind((ScopeControl*)nullptr)},
        {"scope.dll", kind((ScopeControl*)nullptr)},
        {"Selector", kind((SelectorControl*)nullptr)},
        {"selector.dll", kind((SelectorControl*)nullptr)},
        {"ShadeArea", kind((ShadeAreaControl*)nullptr)},
        {"Shade Area", kind((ShadeAreaControl*)nullptr)},
        {"Switch", kind((SwitchControl*)nullptr)},
        {"StackedSubForm", kind((StackedSubFormControl*)nullptr)},
        {"SubForm", kind((SubFormControl*)nullptr)},
        {"switch.dll", kind((SwitchControl*)nullptr)},
        {"TextEdit", kind((TextEditControl*)nullptr)},
        {"Tree View", kind((OV::QGL::TreeControl*)nullptr)},
        {"ValueEdit", kind((ValueEditControl*)nullptr)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Control> control(Control::createObject(c.name));
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_TRUE(c.isKind(control.get())) << c.name;
        // A control reports the name it was asked for, not one name per class: both "Scope" and
        // "scope.dll" give a ScopeControl, yet each returns its own string here.
        EXPECT_EQ(control->getClassName(), c.name);
    }
    // The whole table, in its order.
    std::vector<std::string> registered;
    for (const Control::ControlClassEntry& entry : Control::m_collControlClasses)
        registered.push_back(entry.name);
    const std::vector<std::string> table{
        "ButtonMenu", "ButtonMenuControl2", "Generic", "Label", "LevelMonitor", "levelMonitor.dll", "List2",
        "ObjectBoxControl", "Scope", "scope.dll", "Selector", "selector.dll", "ShadeArea", "Shade Area",
        "StackedSubForm", "SubForm", "Switch", "switch.dll", "TextEdit", "Tree View", "ValueEdit"};
    auto next = registered.begin();
    // Each search starts where the last name was found, so a name registered earlier than its
    // predecessor is not found and fails. Entries lying between two names are skipped over.
    for (const std::string& name : table) {
        next = std::find(next, registered.end(), name);
        ASSERT_NE(next, registered.end()) << name << " missing or out of order";
    }
    // Case-sensitive, and the classic list is the application's to register.
    EXPECT_EQ(Control::createObject("switch"), nullptr);
    // "List2" is registered, so this also shows that a prefix of a registered name does not match.
    EXPECT_EQ(Control::createObject("List"), nullptr);
}

TEST_F(RegistryTest, LookupIsExactAndTheFirstRegistrationWins)
{
    // "Generic" is taken by the stock table at this point, which makes this the second
    // registration of the name.
    Control::addControlClass("Generic", &makeGeneric);
    Control::addControlClass(&probeName, &ProbeControl::createControl);

    std::unique_ptr<Control> generic(Control::createObject("Generic"));
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->getClassName(), "Generic");
    EXPECT_EQ(generic->getID(), 0u) << "the later duplicate must never be used";

    std::unique_ptr<Control> probe(Control::createObject("Probe"));
    ASSERT_NE(dynamic_cast<ProbeControl*>(probe.get()), nullptr);
    EXPECT_EQ(probe->getClassName(), "Probe");

    // In turn: wrong case, one letter short, a trailing space, a name nobody registered, and the
    // empty name. Each gives null rather than a nearest match.
    for (const char* missing : {"generic", "Generi", "Generic ", "List", ""})
        EXPECT_EQ(Control::createObject(missing), nullptr) << missing;
}

TEST_F(RegistryTest, DeInitEmptiesBothRegistriesAndInitRefillsThem)
{
    // Registered first, so that the null result after deInit comes from the emptying and not from
    // the name never having been there.
    Form::addFormClass("Panel", &makeNoForm);
    Lib::deInit();
    EXPECT_FALSE(Lib::isInitialized());
    EXPECT_EQ(Control::createObject("Generic"), nullptr);
    EXPECT_EQ(Form::findFormClass("Panel"), nullptr);
    // The compositing setting is not part of what deInit resets; it reads true here and again
    // after the next init.
    EXPECT_TRUE(Lib::isSetUseLegacyAlphaCompositing());

    ASSERT_TRUE(Lib::init());
    std::unique_ptr<Control> again(Control::createObject("Generic"));
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(Lib::isSetUseLegacyAlphaCompositing());
}

TEST_F(RegistryTest, FormClassesFollowTheSameRule)
{
    Form::addFormClass("Panel", &makeNoForm);
    // A null creator under a used name must not replace or clear the first entry.
    Form::addFormClass("Panel", nullptr);
    EXPECT_EQ(Form::findFormClass("Panel"), &makeNoForm);
    EXPECT_EQ(Form::findFormClass("panel"), nullptr);
}

TEST(RegistryDeathTest, SecondInitIsAnAssertionFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the parent's library state is untouched. The first
    // init has to succeed and the second has to end the process with code 1 and the given text on
    // the error stream. With the fixture, the first call would already be the second.
    EXPECT_EXIT((Lib::init(), Lib::init()), ::testing::ExitedWithCode(1),
                "Error libs/ovlibs/qgl/Core/src/Init_QGL:55");
}
