// The engine's clipboard data on the display's clipboard: our own copy pastes back and other
// programs can read it, but an item of the engine's types offered by another program is never
// taken, as the engine's data may only come from this process.

#include "ScreenCapture.h"
#include "XvfbServer.h"

#include "Engine/EngineCore/Clipboard.h"
#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::XvfbServer;

void pump()
{
    platform::gui::flushEvents();
}

bool pumpUntil(const std::function<bool()>& done)
{
    return tessora::test::pumpUntil(pump, done, std::chrono::seconds(2));
}

class EngineClipboardOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::startGuiOnDisplay(); }

    void SetUp() override
    {
        TESSORA_REQUIRE_GUI();
        if (!XvfbServer::hasProgram("xclip"))
            GTEST_SKIP() << "xclip is not installed";
    }
};

TEST_F(EngineClipboardOnScreen, GroupsRoundTripHereButNotFromAnotherProgram)
{
    const std::string type = EngineClipBoardFormat::getHandleIdentifier(EngineClipBoardFormat::kGroups).getType();
    Clipboard copy;
    const std::vector<std::uint8_t> ten(10, 0xA1), twenty(20, 0xB2);
    copy.Groups().Append(GroupMemChunk::fromImage(ten.data(), 10));
    copy.Groups().Append(GroupMemChunk::fromImage(twenty.data(), 20));
    ASSERT_TRUE(copy.CopyGroups());
    ASSERT_TRUE(platform::Pasteboard::isOwnedByThisProcess());

    const std::string seen = XvfbServer::shared().run({"xclip", "-o", "-selection", "clipboard", "-t", type}, pump);
    ASSERT_EQ(seen.size(), 60u) << "another program reads the item as it is";
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[33], 20);

    Clipboard paste;
    ASSERT_TRUE(paste.PasteGroups());
    std::vector<std::int32_t> lengths;
    for (const GroupMemChunk& chunk : paste.Groups())
        lengths.push_back(chunk.length());
    EXPECT_EQ(lengths, (std::vector<std::int32_t>{10, 20}));

    // The same bytes, offered by another program.
    int status = -1;
    XvfbServer::shared().run({"xclip", "-i", "-selection", "clipboard", "-t", type}, pump, &status, seen);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(pumpUntil([] { return !platform::Pasteboard::isOwnedByThisProcess(); }));
    Clipboard foreign;
    EXPECT_FALSE(foreign.PasteGroups());
    EXPECT_TRUE(foreign.Groups().IsEmpty());
}

} // namespace
