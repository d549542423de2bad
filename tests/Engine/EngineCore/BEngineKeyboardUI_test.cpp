// The hardware keyboard display: a real instrument on a stand-alone host interface that reports a
// hardware keyboard and records every message the display pass sends it. Passes run on the test's
// main thread, directly or from the 40 ms timer through the main queue.

#include "Engine/EngineCore/BEngineKeyboardUI.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInstrument.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"
#include "../MultiTestPool.h"
#include "abFramework/InterfaceQSA.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "uia/EventTimerManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using Key = BKeyboardUI::Key;
using KB = BEngineKeyboardUI;

struct Message {
    unsigned id = 0;
    std::vector<std::uint8_t> data;
    float floatAt(std::size_t at) const
    {
        float f = 0.0f;
        std::memcpy(&f, data.data() + at, sizeof f);
        return f;
    }
};

// The host with a hardware keyboard behind it, standing in for the device.
class KeyboardHost : public OV::AB::InterfaceQSA {
public:
    KeyboardHost() : InterfaceQSA(0, 2) {}
    bool getHostSupportsMicroOPI() const override { return keyboard; }
    bool notifyMicroOPIHost(unsigned id, void* data, unsigned long size) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        sent.push_back({id, std::vector<std::uint8_t>(bytes, bytes + size)});
        return true;
    }
    void onParameterInfoChange(long parameter, OV::AB::eParameterInfoChange) override
    {
        parameterInfoChanges.push_back(parameter);
    }
    bool keyboard = true;
    std::vector<Message> sent;
    std::vector<long> parameterInfoChanges;
};

class BEngineKeyboardUITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedOption = BOptions::showMappingOnMasterKB;
        BOptions::showMappingOnMasterKB = true;
        platform::MainQueue::instance().markCurrentThreadAsMain();
        host = std::make_unique<KeyboardHost>();
        instrument = new BInstrument(host.get());
        instrument->defaultsInitialised = true;
        host->setInstrument(instrument);
        ASSERT_TRUE(host->init());
        ASSERT_NE(instrument->keyboardDisplay(), nullptr);
    }
    void TearDown() override
    {
        host->deInit(); // deletes the instrument
        host.reset();
        platform::MainQueue::instance().drain();
        BOptions::showMappingOnMasterKB = m_savedOption;
    }

    // The application's timer manager, on the program's run loop.
    OV::UIA::EventTimerManager timers;
    KB& display() { return *instrument->keyboardDisplay(); }
    BBank& multi() { return *instrument->GetBank(); }
    // A new instrument at a program index, with one zone over low..high.
    BProgram* addInstrument(int programIdx, int low = 60, int high = 64)
    {
        EXPECT_EQ(multi().NewProgram(programIdx), BBank::Result::ok);
        BProgram* program = instrument->GetProgram(programIdx);
        if (program == nullptr)
            return nullptr;
        while (program->GetNumGroups() < 1)
            program->AddGroup(-1, nullptr, false);
        const int z = program->AddZone(0, nullptr);
        program->GetZone(z)->lowKey = static_cast<std::int16_t>(low);
        program->GetZone(z)->highKey = static_cast<std::int16_t>(high);
        program->keyboardUI.setKeyStateMapping();
        return program;
    }
    // The messages of one pass.
    std::vector<Message> pass()
    {
        host->sent.clear();
        display().runPass();
        return host->sent;
    }
    static std::vector<Message> only(const std::vector<Message>& messages, unsigned id)
    {
        std::vector<Message> out;
        for (const Message& m : messages)
            if (m.id == id)
                out.push_back(m);
        return out;
    }
    // Key -> second byte of every message `id` in messages.
    static std::map<int, int> byKey(const std::vector<Message>& messages, unsigned id)
    {
        std::map<int, int> out;
        for (const Message& m : only(messages, id))
            out[m.data[0]] = m.data[1];
        return out;
    }

    std::unique_ptr<KeyboardHost> host;
    BInstrument* instrument = nullptr; // owned by the host interface

private:
    bool m_savedOption = false;
};

} // namespace

// ---- construction and the timer ----------------------------------------------------------------

// Only a host with a hardware keyboard gets a display; its timer runs passes on the main thread.
TEST_F(BEngineKeyboardUITest, TimerRunsPassesOnlyWhereTheHostHasAKeyboard)
{
    addInstrument(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host->sent.empty() && std::chrono::steady_clock::now() < deadline)
        platform::RunLoop::instance().iterate(true);
    EXPECT_FALSE(host->sent.empty()) << "the 40 ms pass sent the first state";
    EXPECT_NE(display().passTimer(), nullptr);
    EXPECT_FALSE(display().onEvent(KB::kTimerEvent + 1, nullptr)) << "other events are ignored";

    auto plain = std::make_unique<KeyboardHost>();
    plain->keyboard = false;
    auto* other = new BInstrument(plain.get());
    other->defaultsInitialised = true;
    plain->setInstrument(other);
    ASSERT_TRUE(plain->init());
    EXPECT_EQ(other->keyboardDisplay(), nullptr);
    plain->deInit();
}

// ---- what a pass sends ---------------------------------------------------------------------------

// The first pass sends every key's type and colour (key switches and mapped keys with their host
// codes); a pass with nothing changed sends nothing.
TEST_F(BEngineKeyboardUITest, FirstPassSendsEveryTypeAndColourThenOnlyChanges)
{
    BProgram* program = addInstrument(0, 60, 64);
    program->keyboardUI.setKeyType(36, Key::typeKeySwitch);
    program->keyboardUI.setKeyColor(36, Key::colorKeySwitch);

    const std::vector<Message> first = pass();
    const std::map<int, int> types = byKey(first, KB::msgKeySwitch);
    const std::map<int, int> colours = byKey(first, KB::msgKeyColor);
    ASSERT_EQ(types.size(), 128u);
    ASSERT_EQ(colours.size(), 128u);
    EXPECT_EQ(first.size(), 256u) << "nothing else differs from the reset state";
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(types.at(k), k == 36 ? 1 : 0) << k;
        const int expected = k == 36 ? 0 : (k >= 60 && k <= 64 ? 16 : 17);
        EXPECT_EQ(colours.at(k), expected) << k;
    }
    for (const Message& m : first)
        EXPECT_EQ(m.data.size(), 2u);

    EXPECT_TRUE(pass().empty());
    program->keyboardUI.setKeyColor(70, static_cast<Key::Color>(8));
    const std::vector<Message> changed = pass();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].id, KB::msgKeyColor);
    EXPECT_EQ(changed[0].data, (std::vector<std::uint8_t>{70, 1}));
}

// Names go out once per change (130 bytes: key, name, terminator); rewriting the same name sends
// nothing.
TEST_F(BEngineKeyboardUITest, NamesAreSentWhenTheyChange)
{
    BProgram* program = addInstrument(0);
    pass();
    program->keyboardUI.setKeyName(60, "Legato");
    std::vector<Message> sent = pass();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, KB::msgKeyName);
    ASSERT_EQ(sent[0].data.size(), KB::kKeyNameSize);
    EXPECT_EQ(sent[0].data[0], 60);
    EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].data.data() + 1), "Legato");
    EXPECT_EQ(sent[0].data.back(), 0);

    program->keyboardUI.setKeyName(60, "Legato");
    EXPECT_TRUE(pass().empty()) << "a new version of the same name";
}

// Touch strips: a mode change is message 23; values of type 1 and 2 go alone (24, 25), the other
// three together (26), strips numbered 1 and 2 on the wire. A value that is not a number counts
// as changed on every pass.
TEST_F(BEngineKeyboardUITest, TouchStripChangesAreSentPerValueGroup)
{
    BProgram* program = addInstrument(0);
    BKeyboardUI& kb = program->keyboardUI;
    pass();
    kb.setTouchstripMode(1, static_cast<BKeyboardUI::eTouchstripMode>(4));
    kb.setTouchstripParValue(0, BKeyboardUI::touchstripPar2, 0.75f);
    kb.setTouchstripParValue(1, BKeyboardUI::touchstripPar4, 0.25f);
    kb.setTouchstripParValue(1, BKeyboardUI::touchstripPar6, 1.0f);
    std::vector<Message> sent = pass();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, KB::msgTouchstripValue2);
    EXPECT_EQ(sent[0].data.size(), KB::kTouchstripValueSize);
    EXPECT_EQ(sent[0].data[0], 1);
    EXPECT_EQ(sent[0].floatAt(1), 0.75f);
    EXPECT_EQ(sent[1].id, KB::msgTouchstripMode);
    EXPECT_EQ(sent[1].data, (std::vector<std::uint8_t>{2, 4}));
    EXPECT_EQ(sent[2].id, KB::msgTouchstripValues);
    ASSERT_EQ(sent[2].data.size(), KB::kTouchstripValuesSize);
    EXPECT_EQ(sent[2].data[0], 2);
    EXPECT_EQ(sent[2].floatAt(1), 0.25f);
    EXPECT_EQ(sent[2].floatAt(5), 0.0f);
    EXPECT_EQ(sent[2].floatAt(9), 1.0f);
    EXPECT_TRUE(pass().empty());

    kb.setTouchstripParValue(0, BKeyboardUI::touchstripPar1, std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 2; ++i) {
        sent = pass();
        ASSERT_EQ(sent.size(), 1u) << i;
        EXPECT_EQ(sent[0].id, KB::msgTouchstripValue1);
        EXPECT_TRUE(std::isnan(sent[0].floatAt(1)));
    }
}

// Pressed states go out only while the instrument's support is on. A key pressed and released
// between two passes shows as pressed for one pass and released in the next.
TEST_F(BEngineKeyboardUITest, PressedStatesAndPressesBetweenPasses)
{
    BProgram* program = addInstrument(0);
    BKeyboardUI& kb = program->keyboardUI;
    pass();
    kb.setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
    std::vector<Message> sent = pass();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, KB::msgPressedSupport);
    EXPECT_EQ(sent[0].data, (std::vector<std::uint8_t>{1}));

    kb.setKeyPressed(60, 1);
    EXPECT_EQ(byKey(pass(), KB::msgKeyPressed), (std::map<int, int>{{60, 1}}));
    EXPECT_TRUE(pass().empty());

    kb.setKeyPressed(62, 1);
    kb.setKeyPressed(62, 0);
    kb.setKeyPressed(60, 0);
    kb.setKeyPressed(60, 1); // released and pressed again: shown released for a pass
    EXPECT_EQ(byKey(pass(), KB::msgKeyPressed), (std::map<int, int>{{60, 0}, {62, 1}}));
    EXPECT_EQ(byKey(pass(), KB::msgKeyPressed), (std::map<int, int>{{60, 1}, {62, 0}}));
    EXPECT_TRUE(pass().empty());

    kb.setKeyPressedSupportMode(BKeyboardUI::pressedSupportOff);
    sent = pass();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, (std::vector<std::uint8_t>{0}));
}

// Switching to an instrument whose pressed support is on sends every key's pressed state once and
// the names that differ; switching to none sends empty names where names were shown, the reset
// colours and types where they differ, and switches the pressed support off.
TEST_F(BEngineKeyboardUITest, SwitchingInstrumentsSendsTheirDifferences)
{
    BProgram* first = addInstrument(0, 60, 64);
    BProgram* second = addInstrument(128, 40, 41);
    first->keyboardUI.setKeyName(10, "Same");
    first->keyboardUI.setKeyName(11, "First");
    second->keyboardUI.setKeyName(10, "Same");
    second->keyboardUI.setKeyName(12, "Second");
    second->keyboardUI.setKeyPressedSupportMode(BKeyboardUI::pressedSupportOn);
    second->keyboardUI.setKeyPressed(40, 1);
    second->keyboardUI.setKeyPressed(41, 1);
    second->keyboardUI.setKeyPressed(41, 0); // before the switch: not a fresh press afterwards
    ASSERT_EQ(display().getProgramIdx(), 0);
    pass();

    multi().slotFlags[0].mute = 1;
    ASSERT_EQ(display().getProgramIdx(), 128);
    std::vector<Message> sent = pass();
    const std::map<int, int> pressed = byKey(sent, KB::msgKeyPressed);
    EXPECT_EQ(pressed.size(), 128u);
    for (const auto& [key, state] : pressed)
        EXPECT_EQ(state, key == 40 ? 1 : 0) << key;
    std::set<int> named;
    for (const Message& m : only(sent, KB::msgKeyName))
        named.insert(m.data[0]);
    EXPECT_EQ(named, (std::set<int>{11, 12}));
    EXPECT_EQ(byKey(sent, KB::msgKeyColor), (std::map<int, int>{{40, 16}, {41, 16}, {60, 17}, {61, 17}, {62, 17}, {63, 17}, {64, 17}}));
    EXPECT_EQ(only(sent, KB::msgPressedSupport).size(), 1u);
    // The support switched on cleared what the keyboard showed: the held key again, nothing else.
    EXPECT_EQ(byKey(pass(), KB::msgKeyPressed), (std::map<int, int>{{40, 1}}));
    EXPECT_TRUE(pass().empty());

    ASSERT_EQ(multi().RemoveProgram(0), BBank::Result::ok);
    ASSERT_EQ(multi().RemoveProgram(128), BBank::Result::ok);
    ASSERT_EQ(display().getProgramIdx(), -1);
    sent = pass();
    named.clear();
    for (const Message& m : only(sent, KB::msgKeyName)) {
        named.insert(m.data[0]);
        EXPECT_EQ(m.data[1], 0) << "an empty name";
    }
    EXPECT_EQ(named, (std::set<int>{10, 12}));
    EXPECT_EQ(byKey(sent, KB::msgKeyColor), (std::map<int, int>{{40, 17}, {41, 17}}));
    EXPECT_TRUE(only(sent, KB::msgKeySwitch).empty());
    EXPECT_TRUE(only(sent, KB::msgKeyPressed).empty());
    ASSERT_EQ(only(sent, KB::msgPressedSupport).size(), 1u);
    EXPECT_EQ(only(sent, KB::msgPressedSupport)[0].data, (std::vector<std::uint8_t>{0}));
    EXPECT_TRUE(pass().empty()) << "none shown twice ends the pass";
}

// ---- which instrument is shown ---------------------------------------------------------------

TEST_F(BEngineKeyboardUITest, ShownInstrumentFollowsTheMultisSlots)
{
    EXPECT_EQ(display().getProgramIdx(), -1) << "no occupied slot";
    addInstrument(5 * 128);
    EXPECT_EQ(display().getProgramIdx(), 5 * 128) << "the only instrument, muted or not";
    multi().slotFlags[5].mute = 1;
    EXPECT_EQ(display().getProgramIdx(), 5 * 128);

    addInstrument(2 * 128);
    EXPECT_EQ(display().getProgramIdx(), 2 * 128) << "the first slot that is not muted";
    multi().slotFlags[2].mute = 1;
    EXPECT_EQ(display().getProgramIdx(), 2 * 128) << "all muted: the single-instrument slot noted";
    multi().currentSlotIdx = 5;
    EXPECT_EQ(display().getProgramIdx(), 5 * 128) << "the current slot";
    multi().uiInfo.editedProgramIdx = 2 * 128;
    EXPECT_EQ(display().getProgramIdx(), 2 * 128) << "the edited instrument comes first";
    multi().uiInfo.editedProgramIdx = -1;
    multi().currentSlotIdx = -1;

    ASSERT_EQ(multi().NewProgramContainer(1), BBank::Result::ok);
    multi().slotFlags[2].mute = 0;
    EXPECT_EQ(display().getProgramIdx(), 2 * 128) << "an empty instrument bank lists nothing";
}

// ---- the host display check ------------------------------------------------------------------

// A host parameter bound to the shown instrument that moved inside the engine refreshes the host's
// parameter display once; so does the engine's request.
TEST_F(BEngineKeyboardUITest, MovedBoundParametersRefreshTheHostDisplay)
{
    BProgram* program = addInstrument(0);
    BKeyboardUI& kb = program->keyboardUI;
    instrument->NewAutomationObject(0, 0, -1, -1, parVolume, BAutomationObject::addrHostPar, 3);
    BAutomationObject* binding = instrument->FindHostBinding(3);
    ASSERT_NE(binding, nullptr);
    binding->lastExternalValue =
        BAutomationObject::doUnRange(*binding, instrument->IO_GetEnginePar(0, parVolume, BParProperties::repUnity, -1, 0, -1).GetF());
    EXPECT_FALSE(kb.checkMustUpdateHostDisplay(0));
    EXPECT_FALSE(kb.checkMustUpdateHostDisplay(-1));
    EXPECT_FALSE(kb.checkMustUpdateHostDisplay(128)) << "no instrument there";

    instrument->IO_SetEnginePar(0, parVolume, BParProperties::repUnity, BParVal(0.9f), -1, 0, -1, false, false, true);
    pass();
    EXPECT_EQ(host->parameterInfoChanges, (std::vector<long>{-1}));
    pass();
    EXPECT_EQ(host->parameterInfoChanges.size(), 1u) << "reported once";

    binding->touchTimeUs = BAutomationObject::NowUs();
    instrument->IO_SetEnginePar(0, parVolume, BParProperties::repUnity, BParVal(0.2f), -1, 0, -1, false, false, true);
    EXPECT_FALSE(kb.checkMustUpdateHostDisplay(0)) << "the host moved it just now";
    binding->changed = true;
    EXPECT_FALSE(kb.checkMustUpdateHostDisplay(0)) << "still held";
    binding->touchTimeUs = BAutomationObject::NowUs() - BAutomationObject::kUsPerSecond;
    EXPECT_TRUE(kb.checkMustUpdateHostDisplay(0));
    EXPECT_FALSE(binding->changed);
    EXPECT_FALSE(kb.checkMustUpdateHostDisplay(0));

    instrument->setUpdateHostDisplay();
    EXPECT_TRUE(kb.checkMustUpdateHostDisplay(0));
    EXPECT_FALSE(kb.checkMustUpdateHostDisplay(0));
}
