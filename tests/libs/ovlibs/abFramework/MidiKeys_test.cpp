// The computer keyboard as a MIDI source: the access word, the key rows and octaves, and the
// application's filtering of key events, checked on the events a real host interface delivers.

#include "HostFixture.h"

#include "abFramework/QSA/App.h"
#include "abFramework/QSA/MidiKeys.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/InputState.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using OV::UIA::KeyEventData;
namespace Modifier = OV::UIA::Modifier;

// An interface with a recording instrument; events reach the instrument with the next block.
struct Rig {
    Rig() : host(0, 2)
    {
        instrument = new ProbeInstrument(&host);
        host.setInstrument(instrument);
        host.init();
        tessora::test::HostInternals::mapStraight(host);
        device = std::make_unique<tessora::test::DeviceBlocks>(host, 0, 0, 256);
    }
    ~Rig() { host.deInit(); }

    std::vector<std::uint32_t> words()
    {
        DeviceBuffers io(0, 2, 64);
        device->processOver(io.inPtr, io.outPtr, 64);
        std::vector<std::uint32_t> out;
        for (const SeenEvent& e : instrument->events) {
            EXPECT_EQ(e.port, -1);
            out.push_back(e.word);
        }
        instrument->events.clear();
        return out;
    }

    ProbeHost host;
    ProbeInstrument* instrument;
    std::unique_ptr<tessora::test::DeviceBlocks> device;
};

// The application levels over a bare windowing application; the interface is the rig's.
struct BareBase : OV::UIA::Application {
    struct Resources {
        void init(int, int) {}
        void deInit() {}
    };
    std::unique_ptr<Resources> m_resourceManager = std::make_unique<Resources>();
};

struct KeysApp : OV::QSA::App<BareBase, ProbeInstrument> {
    explicit KeysApp(OV::AB::InterfaceQSA* host) : App(0, 2) { m_pInterface = host; }
    ~KeysApp() override { m_pInterface = nullptr; }
    bool key(bool down, std::uint32_t keyWord, char virtualKey, bool firstPress = true)
    {
        KeyEventData data;
        data.key = keyWord;
        data.second = std::uint8_t(virtualKey);
        data.firstPress = firstPress;
        return onEvent(down ? OV::UIA::EventId::kKeyDown : OV::UIA::EventId::kKeyUp, &data);
    }
    void type(const char* text, std::uint32_t modifiers = 0)
    {
        for (; *text != 0; ++text) {
            key(true, modifiers, *text);
            key(false, modifiers, *text);
        }
    }
};

TEST(MidiKeys, KeyTableOctavesAndDirections)
{
    struct Row {
        char key;
        std::uint32_t modifiers;
        int direction;
        bool handled;
        std::vector<std::uint32_t> words;
    };
    const Row rows[] = {
        {'Z', 0, 1, true, {0x20903050}},
        {'Z', 0, 0, true, {0x20903000}},
        {'Z', Modifier::kShift, 1, true, {0x20904850}},
        {'Z', Modifier::kShift | Modifier::kOption, 1, true, {0x20901850}},
        {'Z', Modifier::kOption, 1, false, {}},
        {'Q', 0, 1, true, {0x20903C50}},
        {',', 0, 0, true, {0x20903C00}},
        {']', Modifier::kShift, 1, true, {0x20906750}}, // 72 + 31 = 103, the top note
        {'Z', 0, -1, true, {}},                         // auto-repeat swallowed
        {'A', 0, 1, true, {}},                          // gap key
        {'8', 0, 0, true, {}},
        {'-', 0, 1, false, {}},
        {'\\', 0, 1, false, {}},
    };
    Rig rig;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(1, row.key) + " " + std::to_string(row.direction));
        EXPECT_EQ(OV::QSA::DETAIL::handleMidiKeyEvent(&rig.host, row.modifiers, std::uint8_t(row.key), row.direction),
                  row.handled);
        EXPECT_EQ(rig.words(), row.words);
    }
    EXPECT_FALSE(OV::QSA::DETAIL::handleMidiKeyEvent(nullptr, 0, 'Z', 1));
}

TEST(MidiKeys, AccessWordSwitchesTheKeysOn)
{
    struct Row {
        const char* name;
        const char* typed;
        std::uint32_t modifiers;
        bool enabled;
    };
    const Row rows[] = {
        {"plain", "PLOVBRANEK", 0, true},
        {"after a wrong key", "PLOXPLOVBRANEK", 0, true},
        // The wrong key is not tried against the first letter, even when it is that letter.
        {"wrong key equal to the first letter", "PLOPLOVBRANEK", 0, false},
        {"shift held", "PLOVBRANEK", Modifier::kShift, false},
        {"caps lock on", "PLOVBRANEK", Modifier::kCapsLock, false},
        {"one letter short", "PLOVBRANE", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OV::QSA::MidiKeysSwitch::reset();
        Rig rig;
        KeysApp app(&rig.host);
        app.type(row.typed, row.modifiers);
        EXPECT_EQ(app.areMidiKeysEnabled(), row.enabled);
        EXPECT_TRUE(rig.words().empty()) << "typing the word plays nothing";
    }
    OV::QSA::MidiKeysSwitch::reset();
}

TEST(MidiKeys, ApplicationFiltersKeyEvents)
{
    OV::QSA::MidiKeysSwitch::reset();
    Rig rig;
    KeysApp app(&rig.host);
    EXPECT_FALSE(app.key(true, 0, 'Z')) << "off: the keys go on to the application";
    app.key(false, 0, 'Z');
    app.type("PLOVBRANEK");
    ASSERT_TRUE(app.areMidiKeysEnabled());
    rig.words();

    EXPECT_TRUE(app.key(true, 0, 'Z'));
    EXPECT_TRUE(app.key(true, 0, 'Z', false));
    EXPECT_TRUE(app.key(false, 0, 'Z'));
    EXPECT_EQ(rig.words(), (std::vector<std::uint32_t>{0x20903050, 0x20903000}));

    // The release follows the modifiers at release time.
    app.key(true, Modifier::kShift, 'Z');
    app.key(false, 0, 'Z');
    EXPECT_EQ(rig.words(), (std::vector<std::uint32_t>{0x20904850, 0x20903000}));

    // Control and Command never play; their releases with Shift held stop notes.
    EXPECT_FALSE(app.key(true, Modifier::kControl, 'Z'));
    EXPECT_FALSE(app.key(true, Modifier::kCommand | Modifier::kShift, 'Z'));
    EXPECT_FALSE(app.key(false, Modifier::kControl, 'Z'));
    EXPECT_TRUE(app.key(false, Modifier::kCommand | Modifier::kShift, 'Z'));
    EXPECT_EQ(rig.words(), (std::vector<std::uint32_t>{0x20904800}));

    // Option with Shift plays nothing but its release stops 24 + offset.
    EXPECT_FALSE(app.key(true, Modifier::kOption | Modifier::kShift, 'Z'));
    EXPECT_TRUE(app.key(false, Modifier::kOption | Modifier::kShift, 'Z'));
    EXPECT_EQ(rig.words(), (std::vector<std::uint32_t>{0x20901800}));

    // A focused text field keeps every key.
    OV::UIA::InputState::setModalKeyInput(true);
    EXPECT_FALSE(app.key(true, 0, 'Z'));
    OV::UIA::InputState::setModalKeyInput(false);
    EXPECT_TRUE(rig.words().empty());
    OV::QSA::MidiKeysSwitch::reset();
}

} // namespace
