// The switch: which picture frame each state shows, the event sequences of every behaviour, auto
// repeat on form timer ticks, link opening, suppressed notifications, hiding and cancelling a
// press, and the records of versions 5 to 11.

#include "ControlTestSupport.h"

#include "gp/Message.h"
#include "qgl/Controls/SwitchControl.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <string>
#include <vector>

namespace QGLTest {
namespace {

using OV::QGL::SwitchControl;
using Behaviour = SwitchControl::eBehaviour;
using Heard = Recorder<SwitchControl::ControlDataEventData>;

// The tests put switches on the fixture's form, send them mouse and timer events and compare what
// a recording listener heard with the exact list expected. Presses go straight to the switch
// through button, while tick goes through the form, which has to pass the timer on. Listener,
// message list and form are shared by the rows of a table, so the loops clear the recordings and
// remove the controls between rows. The record tests need no form: they build byte streams field
// by field and read them into switches that stand alone.
constexpr std::uint32_t kLeft = OV::UIA::MouseButtonEventData::kLeft;
constexpr std::uint32_t kRight = OV::UIA::MouseButtonEventData::kRight;
constexpr std::uint32_t kPress = OV::UIA::MouseButtonEventData::kPress;
constexpr std::uint32_t kRelease = OV::UIA::MouseButtonEventData::kRelease;
constexpr std::uint32_t kDouble = OV::UIA::MouseButtonEventData::kDoubleClick;

// A switch whose derived class keeps its own notifications back, as the button menus do.
class QuietSwitch : public SwitchControl {
public:
    QuietSwitch() { setNotificationsSuppressed(true); }
};

// Replaces the process-wide message function with one that stores the text and answers OK at once,
// so a failing link shows up in m_shown instead of waiting for a user.
class Switches : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        m_shown.clear();
        OV::GP::Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, OV::GP::Message::eType,
                                                       OV::GP::Message::eButton, OV::GP::Message::eIcon,
                                                       const char*) {
            m_shown.push_back(text.str());
            return OV::GP::Message::eButtonOK;
        };
    }
    void TearDown() override
    {
        // The function captured this, so it has to be taken out before the fixture is destroyed.
        OV::GP::Message::s_showMessageFunctor = nullptr;
        FormFixture::TearDown();
    }

    // The default rectangle covers x 10 to 29 and y 10 to 19. The point (15, 15) used by button is
    // therefore inside, and x = 35 outside. The listener is attached last, so placing the switch
    // is not recorded.
    template <class T = SwitchControl>
    T* onForm(const Rect& r = {10, 10, 30, 20})
    {
        auto* control = new T;
        control->setPosition(r);
        m_form->addControl(control);
        control->addEventListener(&m_heard);
        return control;
    }

    // Returns whether the switch took the event. Sending directly bypasses the form's own choice
    // of a target, so a release outside the rectangle still arrives here.
    static bool button(SwitchControl& s, std::uint32_t action, std::int32_t x = 15, std::int32_t y = 15,
                       std::uint32_t which = kLeft)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = x;
        data.y = y;
        data.button = which;
        data.action = action;
        return s.sendEvent(OV::UIA::EventId::kMouseButton, &data);
    }
    void tick()
    {
        OV::UIA::TimerEventData data;
        m_form->sendEvent(OV::UIA::EventId::kTimer, &data);
    }

    Heard m_heard;
    std::vector<std::string> m_shown;
};

// Frames lie in equal blocks in the order normal, clicked, hotspot, disabled, and a block that is
// switched off takes no room. Frames per state are the frame count divided by the blocks, and at
// least 1. The index is block times frames per state, plus the value held to the last frame of the
// block.
TEST_F(Switches, FrameOfEachState)
{
    struct Row {
        const char* name;
        std::uint32_t frames;
        bool clicked, hotspot, disabledState;
        std::uint32_t value;
        bool pressed, over, disabled;
        std::uint32_t framesPerState, frame;
    };
    // With 6 frames and three blocks there are 2 per state: value 1 pressed is 1 * 2 + 1 = 3,
    // disabled is 2 * 2 + 1 = 5, and value 7 counts as 1. With 9 frames the hotspot block is again
    // the third, so over gives 2 * 3 + 1 = 7. One frame for four blocks would divide to 0, so it
    // counts as 1 per state and frame 0 serves every look. A state without its own block falls
    // back to the normal one.
    const Row rows[] = {
        {"value 1 pressed", 6, true, false, true, 1, true, false, false, 2, 3},
        {"disabled", 6, true, false, true, 1, false, false, true, 2, 5},
        {"normal", 6, true, false, true, 1, false, false, false, 2, 1},
        {"value beyond the block", 6, true, false, true, 7, false, false, false, 2, 1},
        {"pressed beyond the block", 6, true, false, true, 7, true, false, false, 2, 3},
        {"one frame", 1, true, true, true, 1, true, true, false, 1, 0},
        {"over with a clicked block", 9, true, true, false, 1, false, true, false, 3, 7},
        {"over without a clicked block", 4, false, true, false, 0, false, true, false, 2, 2},
        {"pressed without a clicked block", 4, false, true, false, 0, true, false, false, 2, 0},
        {"disabled without a disabled frame", 4, true, false, false, 1, false, false, true, 2, 1},
    };
    std::uint32_t id = 100;
    for (const Row& row : rows) {
        // A new id for each row, from 101 on, keeps a row from meeting the picture of the row
        // before.
        addPicture(++id, 6, 4, row.frames);
        SwitchControl* s = onForm();
        s->setDrawMode(OV::QGL::eDrawPicture);
        s->setHasClickedState(row.clicked);
        s->setHasHotspotState(row.hotspot);
        s->setHasDisabledState(row.disabledState);
        s->setPictureID(id);
        ASSERT_NE(s->getPicture(), nullptr) << row.name;
        // Setting the picture shrinks the 20 by 10 rectangle to one frame of 6 by 4, with the top
        // left corner kept: 10 + 6 = 16 and 10 + 4 = 14.
        EXPECT_EQ(s->getPosition(), (Rect{10, 10, 16, 14})) << "fitted to the frame, " << row.name;
        s->setValue(row.value);
        // The states are set directly, without mouse events, so the frame choice is tested apart
        // from the press handling.
        if (row.pressed)
            s->setClicked(true);
        if (row.over)
            s->setHotspot(true);
        if (row.disabled)
            s->setEnable(false);
        EXPECT_EQ(s->getFramesPerState(), row.framesPerState) << row.name;
        EXPECT_EQ(s->getFrameIndex(), row.frame) << row.name;
        auto target = canvas(40, 40, 0xFF000000);
        s->onDraw(*target);
        // The point (12, 12) lies within the fitted rectangle, and its colour tells which frame
        // was really painted, not just which index was reported.
        EXPECT_EQ(pixel(*target, 12, 12), frameColour(row.frame)) << row.name;
        m_form->removeAllControls();
    }
}

// Right and bottom edges are exclusive: (29, 19) is the last painted pixel, and (30, 19) still
// shows the black canvas. An alpha below 0xFF is enough to make the switch report itself as
// transparent.
TEST_F(Switches, WithoutPictureIsOneColourFrame)
{
    SwitchControl* s = onForm();
    EXPECT_EQ(s->getFramesPerState(), 1u);
    EXPECT_FALSE(s->isTransparent()) << "an opaque colour panel";
    auto target = canvas(40, 40, 0xFF000000);
    s->onDraw(*target);
    EXPECT_EQ(pixel(*target, 10, 10), 0xFFB0B0B0u);
    EXPECT_EQ(pixel(*target, 29, 19), 0xFFB0B0B0u);
    EXPECT_EQ(pixel(*target, 30, 19), 0xFF000000u);
    s->setColor(0x80B0B0B0);
    EXPECT_TRUE(s->isTransparent());
}

// Inside stands for x = 15 and outside for x = 35, to the right of the default rectangle; y stays
// at 15.
struct Step {
    std::uint32_t action;
    bool inside;
};

// In the heard lists 100004 opens a press, 100001 tells a value and 100005 closes the press. The
// number after the id depends on the trigger: 1000 for the mouse events here, 2 for repeat ticks,
// and 100001 when the press is cancelled.
struct SequenceRow {
    const char* name;
    Behaviour behaviour;
    bool clickedState;
    std::vector<Step> steps;
    std::vector<HeardEvent> heard;
    std::uint32_t value;
};

TEST_F(Switches, EventSequencesOfTheBehaviours)
{
    using B = SwitchControl;
    // Toggle flips at the press and leaves the release silent apart from the end event. Momentary
    // flips at both ends, but without a clicked state the release repeats value 1 and leaves it
    // on. Release inside waits for the release and drops the flip when that lands outside; without
    // a clicked state it flips at the press already. Every click tells the unchanged value on
    // press, release and double click alike, with no start or end event.
    const SequenceRow rows[] = {
        {"toggle", B::eToggle, false, {{kPress, true}, {kRelease, true}},
         {{100004, 1000}, {100001, 1000, 1}, {100005, 1000}}, 1},
        {"toggle twice", B::eToggle, true, {{kPress, true}, {kRelease, true}, {kPress, true}, {kRelease, true}},
         {{100004, 1000}, {100001, 1000, 1}, {100005, 1000}, {100004, 1000}, {100001, 1000, 0}, {100005, 1000}}, 0},
        {"momentary", B::eMomentary, true, {{kPress, true}, {kRelease, true}},
         {{100004, 1000}, {100001, 1000, 1}, {100001, 1000, 0}, {100005, 1000}}, 0},
        {"momentary without pressed frames stays on", B::eMomentary, false, {{kPress, true}, {kRelease, true}},
         {{100004, 1000}, {100001, 1000, 1}, {100001, 1000, 1}, {100005, 1000}}, 1},
        {"release inside, let go inside", B::eReleaseInside, true, {{kPress, true}, {kRelease, true}},
         {{100004, 1000}, {100001, 1000, 1}, {100005, 1000}}, 1},
        {"release inside, let go outside", B::eReleaseInside, true, {{kPress, true}, {kRelease, false}},
         {{100004, 1000}, {100005, 1000}}, 0},
        {"release inside without pressed frames flips at the press", B::eReleaseInside, false,
         {{kPress, true}, {kRelease, true}}, {{100004, 1000}, {100001, 1000, 1}, {100005, 1000}}, 1},
        {"every click", B::eNotifyEveryClick, true, {{kPress, true}, {kRelease, true}, {kDouble, true}},
         {{100001, 1000, 0}, {100001, 1000, 0}, {100001, 1000, 0}}, 0},
        {"double click is a second press", B::eToggle, false,
         {{kPress, true}, {kRelease, true}, {kDouble, true}, {kRelease, true}},
         {{100004, 1000}, {100001, 1000, 1}, {100005, 1000}, {100004, 1000}, {100001, 1000, 0}, {100005, 1000}}, 0},
    };
    for (const SequenceRow& row : rows) {
        // A new switch for each row starts at value 0, which the expected values rely on.
        SwitchControl* s = onForm();
        s->setBehaviour(row.behaviour);
        s->setHasClickedState(row.clickedState);
        m_heard.events.clear();
        for (const Step& step : row.steps) {
            // A release outside counts as handled too, since the press is still pending.
            EXPECT_TRUE(button(*s, step.action, step.inside ? 15 : 35)) << row.name;
            // The capture is what brings a release outside back to the switch. Notifying on every
            // click holds no press open, so that behaviour is left out of the check.
            if (step.action == kPress && row.behaviour != B::eNotifyEveryClick) {
                EXPECT_EQ(m_form->getCaptureControl(), s) << row.name;
            }
        }
        EXPECT_EQ(m_heard.events, row.heard) << row.name;
        EXPECT_EQ(s->getValue(), row.value) << row.name;
        // Whatever the behaviour, a finished sequence must leave no open press, no capture and no
        // pressed look behind; a leftover count would upset the next press.
        EXPECT_EQ(s->getPressCounter(), 0u) << row.name;
        EXPECT_EQ(m_form->getCaptureControl(), nullptr) << row.name;
        EXPECT_EQ(s->getClickedCount(), 0u) << row.name;
        m_form->removeAllControls();
    }
}

TEST_F(Switches, PressedLookLastsWhileHeld)
{
    SwitchControl* s = onForm();
    s->setHasClickedState(true);
    button(*s, kPress);
    EXPECT_EQ(s->getClickedCount(), 1u);
    EXPECT_TRUE(s->isMousePressed());
    button(*s, kRelease);
    EXPECT_EQ(s->getClickedCount(), 0u);
    EXPECT_FALSE(s->isMousePressed());
}

// Auto on/off does not step through values: a press on anything but 0 gives 0, so 5 becomes 0.
// With the option off the value stays 5, yet the press still notifies it.
TEST_F(Switches, AutoOnOffTurnsAnyValueOff)
{
    SwitchControl* s = onForm();
    s->setValue(5);
    button(*s, kPress);
    EXPECT_EQ(s->getValue(), 0u);
    // Ends the first press, so that the next one starts from an idle switch.
    button(*s, kRelease);
    s->setAutoOnOff(false);
    s->setValue(5);
    button(*s, kPress);
    EXPECT_EQ(s->getValue(), 5u);
    EXPECT_EQ(m_heard.events[m_heard.events.size() - 1], (HeardEvent{100001, 1000, 5}));
}

// A refused press must leave no trace: it returns false, tells nothing, keeps the value and takes
// no capture. Once the left-button limit is lifted, the same right press flips the value to 1.
TEST_F(Switches, IgnoredPresses)
{
    SwitchControl* s = onForm();
    EXPECT_FALSE(button(*s, kPress, 15, 15, kRight)) << "left button only";
    s->setDblClickToClick(false);
    EXPECT_FALSE(button(*s, kDouble)) << "double click without double click to click";
    EXPECT_TRUE(m_heard.events.empty());
    EXPECT_EQ(s->getValue(), 0u);
    EXPECT_EQ(m_form->getCaptureControl(), nullptr);
    s->setLeftButtonOnly(false);
    EXPECT_TRUE(button(*s, kPress, 15, 15, kRight));
    EXPECT_EQ(s->getValue(), 1u);
}

TEST_F(Switches, AutoRepeatNotifiesOnTicksAfterTheDelay)
{
    SwitchControl* s = onForm();
    s->setBehaviour(SwitchControl::eAutoRepeat);
    // A delay of 1 lets one tick pass, and a period of 0 then notifies on each tick that follows,
    // so four ticks give three notifications. The value is told as 1 each time; repeating does not
    // flip it.
    s->setRepeatDelay(1);
    s->setRepeatPeriod(0);
    button(*s, kPress);
    ASSERT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100004, 100001}));
    m_heard.events.clear();
    tick(); // let pass
    EXPECT_TRUE(m_heard.events.empty());
    tick();
    tick();
    tick();
    EXPECT_EQ(m_heard.events, (std::vector<HeardEvent>{{100001, 2, 1}, {100001, 2, 1}, {100001, 2, 1}}));
    m_heard.events.clear();
    button(*s, kRelease);
    EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100005})) << "the release itself notifies no value";
    m_heard.events.clear();
    // Ticks after the release must stay silent, or the switch would go on repeating with no button
    // held.
    tick();
    tick();
    EXPECT_TRUE(m_heard.events.empty()) << "the repeat timer is gone";
}

TEST_F(Switches, LinkOpensItsAddressUnlessAListenerHandlesTheClick)
{
    for (bool handled : {false, true}) {
        SwitchControl* s = onForm();
        s->setBehaviour(SwitchControl::eLink);
        // The recorder returns this as its answer to every event; true means that the click is
        // dealt with and the switch must not open the link itself.
        m_heard.answer = handled;
        m_heard.events.clear();
        m_shown.clear();
        button(*s, kPress);
        EXPECT_EQ(m_form->getCaptureControl(), nullptr) << "no capture without pressed frames";
        button(*s, kRelease);
        // Value notifications on press and release; no press counter without the capture.
        EXPECT_EQ(m_heard.events, (std::vector<HeardEvent>{{100001, 1000, 1}, {100001, 1000, 1}}));
        // The empty link address cannot be opened: the user is told.
        EXPECT_EQ(m_shown.size(), handled ? 0u : 1u);
        // Element 0 exists just in the unhandled round, hence the guard.
        if (!m_shown.empty()) {
            EXPECT_EQ(m_shown[0], "Problems while starting the Internet browser!");
        }
        m_form->removeAllControls();
    }
}

TEST_F(Switches, SuppressedNotificationsKeepPressStartAndEnd)
{
    struct Row {
        Behaviour behaviour;
        bool clickedState;
    };
    // The link row has a clicked state, so its press takes the capture and is counted; that is why
    // start and end are heard here, unlike with the plain link above.
    for (const Row& row : {Row{SwitchControl::eToggle, false}, Row{SwitchControl::eMomentary, true},
                           Row{SwitchControl::eReleaseInside, true}, Row{SwitchControl::eLink, true}}) {
        QuietSwitch* s = onForm<QuietSwitch>();
        s->setBehaviour(row.behaviour);
        s->setHasClickedState(row.clickedState);
        m_heard.events.clear();
        m_shown.clear();
        button(*s, kPress);
        button(*s, kRelease);
        EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100004, 100005})) << "behaviour " << row.behaviour;
        m_form->removeAllControls();
    }
    QuietSwitch* every = onForm<QuietSwitch>();
    every->setBehaviour(SwitchControl::eNotifyEveryClick);
    m_heard.events.clear();
    // Value notifications are all that this behaviour ever sends, so with them held back nothing
    // is left to do and the press counts as unhandled.
    EXPECT_FALSE(button(*every, kPress));
    EXPECT_TRUE(m_heard.events.empty());
}

// Hiding clears the pressed look and the pending release, but the press counter stays at 1,
// because listeners heard a start and are owed an end. The late release is therefore reported as
// unhandled and still sends 100005. A momentary switch does not flip back on it, so the value
// remains as it was when hidden.
TEST_F(Switches, HidingAPressedSwitchDropsThePressButNotItsEnd)
{
    SwitchControl* s = onForm();
    s->setHasClickedState(true);
    s->setBehaviour(SwitchControl::eMomentary);
    button(*s, kPress);
    m_heard.events.clear();
    s->setVisible(false);
    EXPECT_EQ(s->getClickedCount(), 0u);
    EXPECT_FALSE(s->isMousePressed());
    EXPECT_EQ(s->getPressCounter(), 1u);
    EXPECT_TRUE(m_heard.events.empty());
    const std::uint32_t value = s->getValue();
    EXPECT_FALSE(button(*s, kRelease)) << "no release pending";
    EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100005}));
    EXPECT_EQ(s->getValue(), value);
    EXPECT_EQ(s->getPressCounter(), 0u);
}

// A listener that opens something taking the capture (a menu) on the press: the release would
// never reach the switch, so it is done at once.
TEST_F(Switches, LosingTheCaptureDuringThePressReleasesAtOnce)
{
    // Takes the capture away in the middle of the press. The id is stored before the test, so a
    // size of 2 means the value event straight after the start; without the size check the value
    // told by the release would trigger it again.
    struct Thief : OV::QGL::ControlListener {
        OV::QGL::Form* form = nullptr;
        OV::QGL::Control* taker = nullptr;
        std::vector<std::uint32_t> ids;
        bool onControlEvent(std::uint32_t, std::uint32_t eventId, OV::QGL::ControlEventData*) override
        {
            ids.push_back(eventId);
            if (eventId == 100001 && ids.size() == 2)
                form->setMouseCapture(*taker);
            return false;
        }
    };
    // Lies well away from the switch under test and serves just as the new holder of the capture.
    SwitchControl* other = onForm({50, 50, 60, 60});
    SwitchControl* s = onForm();
    s->setBehaviour(SwitchControl::eMomentary);
    s->setHasClickedState(true);
    Thief thief;
    thief.form = m_form.get();
    thief.taker = other;
    s->addEventListener(&thief);
    EXPECT_TRUE(button(*s, kPress));
    // All four events arrive within the single call for the press: start, value 1, then value 0
    // and the end from the release that the switch carries out by itself.
    EXPECT_EQ(thief.ids, (std::vector<std::uint32_t>{100004, 100001, 100001, 100005}));
    EXPECT_EQ(s->getValue(), 0u) << "released: flipped back";
    EXPECT_FALSE(s->isMousePressed());
    EXPECT_EQ(s->getClickedCount(), 0u);
}

TEST_F(Switches, CancelEndsThePress)
{
    SwitchControl* s = onForm();
    s->setHasClickedState(true);
    s->setBehaviour(SwitchControl::eMomentary);
    button(*s, kPress);
    m_heard.events.clear();
    // Sent to a switch, 100001 means cancel and needs no data; the same number sent by a switch
    // tells a value.
    EXPECT_TRUE(s->sendEvent(100001, nullptr));
    // The cancel flips back but tells no value; only the end of the press.
    EXPECT_EQ(m_heard.events, (std::vector<HeardEvent>{{100005, 100001}}));
    EXPECT_EQ(s->getValue(), 0u);
    EXPECT_EQ(m_form->getCaptureControl(), nullptr);
    EXPECT_FALSE(s->isMousePressed());
}

// The first enter is accepted but not counted, as there is no hotspot block to show. A second
// leave in a row must not push the count below 0, or the next enter would bring it just back to 0
// and show nothing.
TEST_F(Switches, HotspotFollowsTheMouseOnlyWithAHotspotBlock)
{
    SwitchControl* s = onForm();
    OV::UIA::MouseEventData data;
    EXPECT_TRUE(s->sendEvent(OV::UIA::EventId::kMouseEnter, &data));
    EXPECT_EQ(s->getHotspotCount(), 0);
    s->setHasHotspotState(true);
    s->sendEvent(OV::UIA::EventId::kMouseEnter, &data);
    EXPECT_EQ(s->getHotspotCount(), 1);
    s->sendEvent(OV::UIA::EventId::kMouseLeave, &data);
    s->sendEvent(OV::UIA::EventId::kMouseLeave, &data);
    EXPECT_EQ(s->getHotspotCount(), 0);
    EXPECT_FALSE(s->sendEvent(OV::UIA::EventId::kMouseMove, &data));
}

// --- records ----------------------------------------------------------------------------------

TEST_F(Switches, RecordWrittenAndReadBack)
{
    // A version 11 record by hand, with most values chosen to differ from one another or from a
    // new switch, so that two fields read in the wrong order would show up. The pressed text
    // offsets 3 and -2 come right after the version; the negative one needs a signed read.
    RecordStream source;
    source.header({1, 2, 41, 22})
        .u32(11)
        .s32(3)
        .s32(-2)
        // text panel: version 2, panel, text item, borders
        .u32(2)
        .panel(1, 0xFF112233, 0)
        .u32(2)
        .u32(1)
        .u32(0)
        .u32(2)
        .u32(1)
        .str("Go")
        .u32(4)
        .u32(5)
        .u32(6)
        .u32(7)
        .u32(1)   // value
        .b(false) // auto on/off
        .b(true)  // hotspot
        .b(true)  // clicked
        .b(false) // disabled
        .b(false) // left only
        .u32(SwitchControl::eAutoRepeat)
        .u32(3)
        .u32(4)
        .b(false)
        .str("https://example.invalid/");
    // Read, written and read again: the first switch proves the reading, and the copy proves that
    // writing keeps every checked field.
    SwitchControl read;
    ASSERT_TRUE(read.read(source.rewound()));
    RecordStream written;
    ASSERT_TRUE(read.write(written.stream()));
    SwitchControl copy;
    ASSERT_TRUE(copy.read(written.rewound()));
    for (const SwitchControl* s : {&read, &copy}) {
        EXPECT_EQ(s->getPressedTextOffsetX(), 3);
        EXPECT_EQ(s->getPressedTextOffsetY(), -2);
        EXPECT_EQ(s->getTextPanelItem().getColour(), 0xFF112233u);
        EXPECT_EQ(s->getText(), "Go");
        EXPECT_EQ(s->getTextBorderLeft(), 4);
        EXPECT_EQ(s->getTextPanelItem().getTextBorderBottom(), 7);
        EXPECT_EQ(s->getValue(), 1u);
        EXPECT_FALSE(s->getAutoOnOff());
        EXPECT_TRUE(s->getHasHotspotState());
        EXPECT_TRUE(s->getHasClickedState());
        EXPECT_FALSE(s->getHasDisabledState());
        EXPECT_FALSE(s->getLeftButtonOnly());
        EXPECT_EQ(s->getBehaviour(), SwitchControl::eAutoRepeat);
        EXPECT_EQ(s->getRepeatPeriod(), 3u);
        EXPECT_EQ(s->getRepeatDelay(), 4u);
        EXPECT_FALSE(s->getDblClickToClick());
        EXPECT_EQ(s->getLinkAddress(), "https://example.invalid/");
        EXPECT_EQ(s->getPosition(), (Rect{1, 2, 41, 22}));
    }
}

TEST_F(Switches, OlderRecords)
{
    // The part shared by versions 9 to 11 after the pressed text offsets.
    const auto modern = [](RecordStream& r, std::uint32_t version) {
        // Behind the text panel come the value and five flags: auto on/off, hotspot, clicked,
        // disabled and left only. Behaviour, repeat period, repeat delay and the double click flag
        // follow. The link address exists from version 10 on, so a version 9 record has to end
        // before it.
        r.u32(2).panel(1, 0xFF010101, 0).u32(2).u32(1).u32(0).u32(0).u32(0).str("").u32(1).u32(1).u32(1).u32(1);
        r.u32(1).b(true).b(true).b(false).b(true).b(true).u32(SwitchControl::eMomentary).u32(2).u32(5).b(false);
        if (version >= 10)
            r.str("x");
    };
    {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(10);
        modern(r, 10);
        SwitchControl s;
        ASSERT_TRUE(s.read(r.rewound()));
        EXPECT_EQ(s.getPressedTextOffsetX(), 1) << "no offsets before version 11";
        EXPECT_EQ(s.getLinkAddress(), "x");
        EXPECT_EQ(s.getRepeatDelay(), 5u);
    }
    {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(9);
        modern(r, 9);
        SwitchControl s;
        ASSERT_TRUE(s.read(r.rewound()));
        // The record holds no address, so the field stays as a new switch has it.
        EXPECT_EQ(s.getLinkAddress(), "");
        EXPECT_TRUE(s.getHasDisabledState());
        EXPECT_FALSE(s.getDblClickToClick());
    }
    // Versions 5 to 8 carry a picture id and switch to picture drawing.
    for (std::uint32_t version : {5u, 6u, 7u, 8u}) {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(version);
        // Version 5 has one more number ahead of the value, which the reader has to skip.
        if (version == 5)
            r.u32(0xEE);
        r.u32(1).u32(33); // value, picture id
        // Up to version 6 the flags are whole numbers, and anything but 0 counts as set: the
        // clicked flag is 7 and must read as true. From version 7 on they are single booleans.
        if (version <= 6) {
            r.u32(0).u32(0).u32(0).u32(0);
            r.u32(0).u32(1).u32(7).u32(0); // auto on/off, hotspot, clicked, disabled
            r.u32(0xEE).u32(0);            // ignored, left only
        } else {
            // Version 7 alone has this extra group before the flags and one more boolean after the
            // first four. Skipping them wrongly would shift all that follows, which the checks on
            // behaviour, period and delay would catch.
            if (version == 7)
                r.u32(0).u32(0).u32(0).b(true);
            r.b(false).b(true).b(true).b(false);
            if (version == 7)
                r.b(true);
            r.b(false);
        }
        r.u32(SwitchControl::eReleaseInside).u32(6).u32(9);
        if (version >= 7)
            r.b(false);
        SwitchControl s;
        ASSERT_TRUE(s.read(r.rewound())) << "version " << version;
        EXPECT_EQ(s.getTextPanelItem().getDrawMode(), OV::QGL::eDrawPicture) << "version " << version;
        EXPECT_EQ(s.getPictureID(), 33u) << "version " << version;
        EXPECT_EQ(s.getValue(), 1u);
        EXPECT_FALSE(s.getAutoOnOff()) << "version " << version;
        EXPECT_TRUE(s.getHasHotspotState()) << "version " << version;
        EXPECT_TRUE(s.getHasClickedState()) << "version " << version;
        EXPECT_FALSE(s.getHasDisabledState()) << "version " << version;
        EXPECT_FALSE(s.getLeftButtonOnly()) << "version " << version;
        EXPECT_EQ(s.getBehaviour(), SwitchControl::eReleaseInside);
        EXPECT_EQ(s.getRepeatPeriod(), 6u);
        EXPECT_EQ(s.getRepeatDelay(), 9u);
        // The double click flag is stored from version 7 on, here as false. Versions 5 and 6 lack
        // it, and the switch keeps its default, true.
        EXPECT_EQ(s.getDblClickToClick(), version < 7) << "version " << version;
    }
    // Versions 5 to 11 are accepted; 4 and 12 are the nearest values on either side.
    for (std::uint32_t version : {0u, 4u, 12u}) {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(version);
        modern(r, 11);
        SwitchControl s;
        EXPECT_FALSE(s.read(r.rewound())) << "version " << version;
    }
}

} // namespace
} // namespace QGLTest
