// Forms through the resource compiler: a description with one control of each class compiles,
// loads with Form::create through a resource manager, and every control reads back with the
// values the description gave; the toolkit's writers give the compiled bytes back unchanged, so
// each record is laid out field for field as the readers read it. Descriptions with unknown
// classes or fields, or values out of range, fail the build.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "QglResources.h"
#include "Qglrc.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/LevelMonitorControl.h"
#include "qgl/Controls/ListControl.h"
#include "qgl/Controls/ObjectBoxControl.h"
#include "qgl/Controls/ScopeControl.h"
#include "qgl/Controls/SelectorControl.h"
#include "qgl/Controls/ShadeAreaControl.h"
#include "qgl/Controls/SubFormControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Controls/TreeControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/Menus/ButtonMenu.h"
#include "qgl/Menus/MenuEntry.h"
#include "qgl/ResourceManager.h"

using namespace OV;
namespace fs = std::filesystem;

namespace {

// Each test gets an empty folder, an initialised toolkit and the path of the compiler. GoogleTest
// calls TearDown even when SetUp skips or fails part way, so TearDown undoes only the steps that
// were reached, judged by the flag and the folder path.
class FormCompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        compiler = qgltest::qglrcPath();
        if (!fs::exists(compiler))
            GTEST_SKIP() << "qglrc is not built at " << compiler;
        // The process id keeps test processes that run at the same time out of each other's files.
        folder = fs::temp_directory_path() / ("qglrc_form_test_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ASSERT_TRUE(QGL::Lib::init());
        QGL::ListControl::doRegister();
        // Set only after the toolkit has started. If the assertion on init fails, SetUp returns
        // before this line and TearDown does not call deInit.
        up = true;
    }
    void TearDown() override
    {
        if (up)
            QGL::Lib::deInit();
        // The path is still empty when the test was skipped for want of the compiler, and then
        // there is nothing to remove.
        if (!folder.empty())
            fs::remove_all(folder);
    }

    int compile(const std::string& description)
    {
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file. With a named stream the compiler could start while part of the text
        // was still in the buffer.
        std::ofstream(folder / "ui.json") << description;
        // Returns the compiler's result, which the tests expect to be 0 for a good description and
        // 1 for a refused one.
        return qgltest::runQglrc(compiler, (folder / "ui.json").string() + " " + (folder / "ui.orc").string());
    }

    fs::path compiler;
    fs::path folder;
    bool up = false;
};

// One control of each class with values away from the defaults, and the check of what it read.
struct ControlCase {
    // The "id" in the text must be the entry's place in the table counted from 1, because the test
    // fetches the control for entry i by id i + 1. An entry inserted in the middle means
    // renumbering those after it.
    const char* json;
    // Called only with a control that was found, so the checks need no null test of their own on
    // it.
    std::function<void(QGL::Control*)> check;
};

template <class T>
T* as(QGL::Control* control)
{
    // The cast fails when the class name in the description produced some other control type. The
    // check is an EXPECT because GoogleTest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    auto* typed = dynamic_cast<T*>(control);
    EXPECT_NE(typed, nullptr);
    return typed;
}

const ControlCase kCases[] = {
    {R"({"class": "Label", "id": 1, "rect": [4, 5, 60, 21], "hint": "a label",
         "textPanel": {"text": "Tessora", "font": 5, "horzAlignment": 1, "drawMode": 1, "colour": "0xFF112233",
                       "textBorderLeft": 2}, "pictureIndex": 3})",
     [](QGL::Control* c) {
         auto* label = as<QGL::LabelControl>(c);
         EXPECT_EQ(label->getText(), "Tessora");
         EXPECT_EQ(label->getTextPanelItem().getFontID(), 5u);
         EXPECT_EQ(label->getTextPanelItem().getColour(), 0xFF112233u);
         EXPECT_EQ(label->getTextPanelItem().getTextBorderLeft(), 2);
         EXPECT_EQ(c->getPosition(), (GP::Rect{4, 5, 60, 21}));
         EXPECT_EQ(c->getHintText(), "a label");
     }},
    {R"({"class": "Switch", "id": 2, "rect": [0, 30, 40, 50], "value": 1, "behaviour": 1, "autoOnOff": false,
         "hasClickedState": true, "repeatDelay": 4, "linkAddress": "x", "textPanel": {"text": "OK", "picture": 7}})",
     [](QGL::Control* c) {
         auto* button = as<QGL::SwitchControl>(c);
         EXPECT_EQ(button->getValue(), 1u);
         EXPECT_EQ(button->getBehaviour(), QGL::SwitchControl::eMomentary);
         EXPECT_EQ(button->getText(), "OK");
         EXPECT_EQ(button->getTextPanelItem().getPictureID(), 7u);
     }},
    {R"({"class": "switch.dll", "id": 3, "transparent": true, "layoutFlags": 5})",
     [](QGL::Control* c) {
         // "switch.dll" is accepted as another name for the class that "Switch" gives, so here the
         // type itself is what is tested.
         as<QGL::SwitchControl>(c);
         EXPECT_TRUE(c->isTransparent());
         EXPECT_EQ(c->getLayoutFlags(), 5u);
     }},
    {R"({"class": "Selector", "id": 4, "picture": 8, "minValue": -1.5, "maxValue": 2, "steps": 10,
         "background": {"drawMode": 1, "colour": 255}})",
     [](QGL::Control* c) {
         auto* selector = as<QGL::SelectorControl>(c);
         // Exact comparison is fine for these floats: -1.5 and 2 have exact binary forms.
         EXPECT_EQ(selector->getMinValue(), -1.5f);
         EXPECT_EQ(selector->getMaxValue(), 2.0f);
         EXPECT_EQ(selector->getSteps(), 10u);
         // This colour is given as a plain number, while the label above uses a hex string. Both
         // spellings have to reach the same kind of field.
         EXPECT_EQ(selector->getBackground().getColour(), 255u);
     }},
    {R"({"class": "Shade Area", "id": 5, "colour": "0x80FF0000"})",
     [](QGL::Control* c) { EXPECT_EQ(as<QGL::ShadeAreaControl>(c)->getColor(), 0x80FF0000u); }},
    {R"({"class": "LevelMonitor", "id": 6, "picture": 9, "maxLevel": 100, "overlayFrameCount": 2})",
     [](QGL::Control* c) { EXPECT_EQ(as<QGL::LevelMonitorControl>(c)->getMaxLevel(), 100u); }},
    {R"({"class": "Scope", "id": 7, "lineColour": "0xFF00FF00", "secondColour": 3, "displayMode": 1})",
     [](QGL::Control* c) {
         auto* scope = as<QGL::ScopeControl>(c);
         EXPECT_EQ(scope->getLineColor(), 0xFF00FF00u);
         EXPECT_EQ(scope->getDisplayMode(), 1);
     }},
    {R"({"class": "SubForm", "id": 8, "formClass": "Panel", "formResource": 77})",
     [](QGL::Control* c) {
         auto* sub = as<QGL::SubFormControl>(c);
         EXPECT_EQ(sub->getFormClassName(), "Panel");
         EXPECT_EQ(sub->getFormResourceID(), 77u);
     }},
    {R"({"class": "TextEdit", "id": 9, "multiLine": true, "textPanel": {"text": "edit me"}})",
     [](QGL::Control* c) {
         auto* edit = as<QGL::TextEditControl>(c);
         EXPECT_TRUE(edit->isMultiLine());
         EXPECT_EQ(edit->getText(), "edit me");
     }},
    {R"({"class": "ValueEdit", "id": 10, "valueMode": 1, "min": -3, "max": 12, "format": "%d Hz", "textEntry": true})",
     [](QGL::Control* c) {
         auto* edit = as<QGL::ValueEditControl>(c);
         EXPECT_EQ(edit->getValueMode(), QGL::eInt);
         EXPECT_EQ(edit->getValueFormat(), "%d Hz");
     }},
    {R"({"class": "ValueEdit", "id": 11, "valueMode": 4, "min": 0.25, "max": 1e10})",
     [](QGL::Control* c) { EXPECT_EQ(as<QGL::ValueEditControl>(c)->getValueMode(), QGL::eDouble); }},
    {R"({"class": "Tree View", "id": 12, "indent": 9, "multiSelect": true,
         "nodeItem": {"text": "node", "selectedColour": 4}, "scrollPane": {"scrollbarWidth": 12}})",
     [](QGL::Control* c) {
         auto* tree = as<QGL::TreeControl>(c);
         EXPECT_EQ(tree->getNodeItem().getSelectedColour(), 4u);
         EXPECT_EQ(tree->getScrollbarWidth(), 12);
     }},
    {R"({"class": "List2", "id": 13, "hasHeader": true, "listItem": {"disabledColour": 6}})",
     [](QGL::Control* c) {
         // "List2" creates a different class from "List", which the next entry covers, so the two
         // names are not interchangeable.
         auto* list = as<QGL::DETAIL::ListControlDefImpl>(c);
         EXPECT_TRUE(list->hasHeader());
         EXPECT_EQ(list->listItem().getDisabledColour(), 6u);
     }},
    {R"({"class": "List", "id": 14, "gridLines": true, "gridColour": 9})",
     [](QGL::Control* c) { EXPECT_TRUE(as<QGL::ListControl>(c)->gridLines); }},
    {R"({"class": "ButtonMenu", "id": 15, "useMenuItemAsCaption": true,
         "menu": {"entries": [{"text": "One", "userData": 3}, {"separator": true}, {"text": "Two"}]}})",
     [](QGL::Control* c) {
         auto* button = as<QGL::ButtonMenuControlBase<QGL::PopupMenu>>(c);
         // The separator counts as an entry, so the total is 3 and "Two" has index 2. The
         // assertion leaves only this lambda, and it comes first because the lines below use entry
         // 0.
         ASSERT_EQ(button->getMenu().getNumEntries(), 3);
         EXPECT_EQ(button->getMenu().getEntry(0)->m_strText, "One");
         EXPECT_EQ(button->getMenu().getEntry(0)->m_iUserData, 3);
     }},
    {R"({"class": "Generic", "id": 16, "altClass": "Generic", "rect": [1, 1, 2, 2]})",
     [](QGL::Control* c) { EXPECT_EQ(c->getClassName(), "Generic"); }},
    {R"({"class": "ButtonMenuControl2", "id": 17, "useMenuItemAsCaption": true, "textPanel": {"text": "Alpha"},
         "menu": {"hint": "pick", "entries": [{"text": "Alpha", "userData": -4}, {"separator": true}, {"text": "Beta"}]}})",
     [](QGL::Control* c) {
         auto* button = as<QGL::ButtonMenuControl2>(c);
         EXPECT_TRUE(button->getUseMenuItemAsCaption());
         // The panel text and the first menu entry are both "Alpha", so the caption is the same
         // whichever of them it is taken from.
         EXPECT_EQ(button->getText(), "Alpha");
         EXPECT_EQ(button->getPopup().getHintText(), "pick");
         // Entries of this menu are addressed by a path of indices. The empty path stands for the
         // top level, {0} for its first entry and {1} for the separator.
         ASSERT_EQ(button->getPopup().getNumEntries({}), 3);
         const auto* first = dynamic_cast<const QGL::DETAIL::CommonMenuEntry*>(button->getPopup().getMenuEntry({0}));
         ASSERT_NE(first, nullptr);
         EXPECT_EQ(first->m_strText, "Alpha");
         EXPECT_EQ(first->m_userData.m_iUserData, -4);
         EXPECT_EQ(button->getPopup().getMenuEntry({1})->getMenuEntryType(), QGL::DETAIL::MenuEntry::eSeparatorEntry);
     }},
    {R"({"class": "ObjectBoxControl", "id": 18, "hint": "find an object", "textPanel": {"text": "piano", "font": 2}})",
     [](QGL::Control* c) {
         auto* box = as<QGL::ObjectBoxControl>(c);
         EXPECT_EQ(box->getText(), "piano");
         EXPECT_EQ(box->getTextPanelItem().getFontID(), 2u);
         EXPECT_EQ(c->getHintText(), "find an object");
     }},
    // Last: the form orders its controls by layer.
    {R"({"class": "StackedSubForm", "id": 19, "layer": 2})",
     [](QGL::Control* c) {
         as<QGL::StackedSubFormControl>(c);
         EXPECT_EQ(c->getFormLayer(), 2u);
     }},
};

} // namespace

TEST_F(FormCompilerTest, EveryControlClassReadsBackThroughFormCreate)
{
    std::string controls;
    for (const ControlCase& item : kCases)
        controls += (controls.empty() ? "" : ",\n") + std::string(item.json);
    ASSERT_EQ(compile(R"({"forms": [{"id": 5000, "width": 300, "height": 200, "hint": "the form",
                                      "background": {"drawMode": 1, "colour": "0xFF203040"},
                                      "controls": [)" +
                      controls + "]}]}"),
              0);
    EXPECT_EQ(qgltest::runQglrc(compiler, "--list " + (folder / "ui.orc").string() + " >/dev/null"), 0);

    qgltest::Resources resources;
    UIA::ResourceContainer container;
    QGL::ResourceManager manager;
    // The helper can raise a fatal failure of its own, which by itself would end only the helper.
    // The wrapper ends the test as well, so that create is not tried on a container that was not
    // loaded.
    ASSERT_NO_FATAL_FAILURE(qgltest::loadCompiled(container, folder / "ui.orc", manager, 0, 0));
    QGL::Form form;
    // Has to come before create, which loads the form by its id through this manager.
    form.setResourceManager(&manager);
    ASSERT_TRUE(form.create(5000));
    EXPECT_EQ(form.getBackground().getColour(), 0xFF203040u);
    EXPECT_EQ(form.getVisibleSize(), (GP::Point{300, 200}));
    EXPECT_EQ(form.getHintText(), "the form");
    // Controls add run-time helpers of their own (negative ids) as they initialise.
    std::size_t described = 0;
    // Ids are unsigned, so the cast is what tells the helpers apart: an id of 0x80000000 or more
    // turns negative and is not counted. The compiler refuses such ids in a description, which
    // keeps the two ranges separate.
    for (const QGL::Control* control : form.getControls())
        described += std::int32_t(control->getID()) > 0 ? 1 : 0;
    ASSERT_EQ(described, std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        // Adds the entry's JSON to the message of each failure in this pass, since the checks
        // themselves do not say which control they belong to.
        SCOPED_TRACE(kCases[i].json);
        QGL::Control* control = form.getControl(std::uint32_t(i + 1));
        ASSERT_NE(control, nullptr);
        kCases[i].check(control);
    }

    // Read (before any control initialises and adjusts itself) and written by the toolkit, the
    // record comes back byte for byte: nothing was laid out differently.
    const auto* entry = UIA::ResourceFacade::g_theResourceMap.find(UIA::resourceTypeCode("FRM "), 5000);
    ASSERT_NE(entry, nullptr);
    const auto* compiled = static_cast<const std::uint8_t*>(entry->data);
    qgltest::Bytes original(compiled, compiled + entry->size);
    // A second form is needed because the controls of the first were already initialised by
    // create. This one is only read and has no resource manager.
    QGL::Form plain;
    qgltest::InStream in(original);
    ASSERT_TRUE(plain.read(in));
    const qgltest::Bytes rewritten = qgltest::written([&](GP::Stream& s) { plain.write(s); });
    // The form of std::mismatch with four iterators stops at the end of the shorter range, so
    // records of different length are compared without running past either.
    const auto differ = std::mismatch(rewritten.begin(), rewritten.end(), original.begin(), original.end());
    // Needed beside the next check: if the rewritten record were only the first 90 bytes of a
    // 100-byte original, the mismatch would also stop at its end and look like a full match.
    EXPECT_EQ(rewritten.size(), original.size());
    EXPECT_TRUE(differ.first == rewritten.end())
        << "first difference at byte " << (differ.first - rewritten.begin()) << " of " << original.size();
    // The controls go while the manager they were loaded through is still up; the manager is shut
    // down last.
    plain.removeAllControls();
    form.removeAllControls();
    manager.deInit();
}

TEST_F(FormCompilerTest, ResizableFormKeepsItsMinimumSize)
{
    ASSERT_EQ(compile(R"({"forms": [{"id": 9, "width": 300, "height": 200, "resizable": true,
                                      "minWidth": 100, "minHeight": 80}]})"),
              0);
    qgltest::Resources resources;
    UIA::ResourceContainer container;
    QGL::ResourceManager manager;
    ASSERT_NO_FATAL_FAILURE(qgltest::loadCompiled(container, folder / "ui.orc", manager, 0, 0));
    QGL::Form form;
    form.setResourceManager(&manager);
    ASSERT_TRUE(form.create(9));
    EXPECT_TRUE(form.isResizable());
    // The minimum is kept apart from the form's own size of 300 by 200, so reading back 100 by 80
    // shows that the two pairs are not mixed up.
    EXPECT_EQ(form.getMinimumSize(), (GP::Point{100, 80}));
    manager.deInit();
}

TEST_F(FormCompilerTest, BadFormsFail)
{
    // Each string is one form with a single fault. Those without a note are, in order: an unknown
    // field inside a nested object, the same control id twice, a negative value for an unsigned
    // field, a number for a boolean, a rectangle of three numbers, a fraction as minimum in
    // integer mode, a colour that is not a number, an unknown form field, a number for
    // "resizable", an empty menu entry and the form id 0.
    for (const std::string& form : {
             std::string(R"({"id": 1, "controls": [{"class": "Knob", "id": 1}]})"),           // unknown class
             std::string(R"({"id": 1, "controls": [{"class": "switch", "id": 1}]})"),         // names are exact
             std::string(R"({"id": 1, "controls": [{"class": "Label", "id": 1, "txt": "a"}]})"), // unknown field
             std::string(R"({"id": 1, "controls": [{"class": "Label", "id": 1, "textPanel": {"txt": "a"}}]})"),
             std::string(R"({"id": 1, "controls": [{"class": "Label"}]})"),                   // no id
             std::string(R"({"id": 1, "controls": [{"class": "Label", "id": 2147483648}]})"), // run-time id range
             std::string(R"({"id": 1, "controls": [{"class": "Label", "id": 1}, {"class": "Label", "id": 1}]})"),
             std::string(R"({"id": 1, "controls": [{"class": "Switch", "id": 1, "value": -1}]})"),
             std::string(R"({"id": 1, "controls": [{"class": "Switch", "id": 1, "autoOnOff": 1}]})"),
             std::string(R"({"id": 1, "controls": [{"class": "Switch", "id": 1, "rect": [1, 2, 3]}]})"),
             std::string(R"({"id": 1, "controls": [{"class": "ValueEdit", "id": 1, "valueMode": 1, "min": 0.5}]})"),
             std::string(R"({"id": 1, "controls": [{"class": "ShadeArea", "id": 1, "colour": "red"}]})"),
             std::string(R"({"id": 1, "minWidth": 10})"), // a minimum size without "resizable"
             std::string(R"({"id": 1, "size": 10})"),
             std::string(R"({"id": 1, "resizable": 1})"),
             std::string(R"({"id": 1, "controls": [{"class": "ButtonMenu", "id": 1, "menu": {"entries": [{}]}}]})"),
             std::string(R"({"id": 0})"),
         }) {
        EXPECT_EQ(compile(R"({"forms": [)" + form + "]}"), 1) << form;
        // A refused description must leave no output file, not even a partial one. The name is the
        // same for each pass, so a file left by one form would make the later ones fail here too.
        EXPECT_FALSE(fs::exists(folder / "ui.orc")) << form;
    }
    // Ids must be unique among the forms as well as among the controls of one form. This case
    // stands outside the loop because the loop puts just one form into each description.
    EXPECT_EQ(compile(R"({"forms": [{"id": 1}, {"id": 1}]})"), 1);
}
