// The drag manager's bookkeeping as a destination and as a source, without a display: which
// target gets which event, format ids, the default image, drags that cannot start.

#include "uia/DragDropManager.h"

#include "gp/Application.h"
#include "uia/ClipBoard.h"
#include "uia/EventIds.h"
#include "uia/EventTarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace OV::UIA;

// A target that logs what it hears and answers requests as the test has set it up: choose holds
// the wanted effects, observers the targets to add, answer the return value.
struct Recorder : EventTarget {
    bool onEvent(std::uint32_t id, void* data) override
    {
        events.push_back(id);
        if (id == EventId::kDragRequest) {
            auto* request = static_cast<DragDropRequestEventData*>(data);
            // With choose at 0 setDropEffect is not called at all, which lets a test give an
            // answer made of observers only.
            if (choose != 0)
                request->setDropEffect(this, choose);
            for (EventTarget* observer : observers)
                request->addObserver(observer);
        }
        if (id == EventId::kDrop)
            dropEffect = static_cast<DragDropReceiveEventData*>(data)->m_dropEffect;
        if (id == EventId::kDragEnded)
            dropResult = static_cast<DragDropFinishedEventData*>(data)->m_dropResult;
        return answer;
    }
    // Kept in a list apart from events, so that a target which observes itself does not mix the
    // two roles.
    bool onObserverEvent(std::uint32_t id, void*) override
    {
        observed.push_back(id);
        return false;
    }
    std::vector<std::uint32_t> events, observed;
    std::uint32_t choose = 0;
    std::vector<EventTarget*> observers;
    bool answer = true;
    // 99 is a value no check here expects, so an event that never came can be told from one that
    // carried 0.
    std::uint32_t dropEffect = 99, dropResult = 99;
};

DragDropRequestEventData request(std::uint32_t allowed)
{
    DragDropRequestEventData data;
    data.m_allowedEffects = allowed;
    return data;
}

TEST(DragDropManagerTest, RequestsDropsAndLeavesReachTheChosenTargetAndTheObservers)
{
    Recorder window, observer;
    window.choose = DropEffect::kCopy;
    window.observers = {&observer};
    auto over = request(DropEffect::kCopy | DropEffect::kMove);
    ASSERT_TRUE(DragDropManager::handleDragRequestEvent(nullptr, over, &window));
    EXPECT_EQ(DragDropManager::getCurrentDragTarget(), &window);
    // The second move: the observer added by the first hears it too.
    auto again = request(DropEffect::kCopy);
    ASSERT_TRUE(DragDropManager::handleDragRequestEvent(nullptr, again, &window));
    // Two requests were made but the observer has one: it joined during the first and was told
    // only of the second.
    EXPECT_EQ(observer.observed, std::vector<std::uint32_t>{EventId::kDragRequest});

    DragDropReceiveEventData drop;
    EXPECT_TRUE(DragDropManager::handleDragReceiveEvent(drop));
    // The drop data came in without an effect; the manager filled in the one agreed on in the last
    // request.
    EXPECT_EQ(window.dropEffect, DropEffect::kCopy);
    // A drop is followed by kDragLeft to the same target, so a target that cleans up on leaving
    // does so after a drop too.
    EXPECT_EQ(window.events, (std::vector<std::uint32_t>{EventId::kDragRequest, EventId::kDragRequest, EventId::kDrop,
                                                         EventId::kDragLeft}));
    EXPECT_EQ(observer.observed, (std::vector<std::uint32_t>{EventId::kDragRequest, EventId::kDrop, EventId::kDragLeft}));
    EXPECT_EQ(DragDropManager::getCurrentDragTarget(), nullptr);
    DragDropReceiveEventData second;
    EXPECT_FALSE(DragDropManager::handleDragReceiveEvent(second)) << "a drop without a target goes nowhere";
}

TEST(DragDropManagerTest, ADropWithoutEffectOnlyLeavesAndATargetThatMovesOnHearsItLeft)
{
    Recorder a, b;
    a.choose = DropEffect::kLink; // not allowed: nothing common
    auto first = request(DropEffect::kCopy);
    // The call returns true although no target was taken, so the return value alone does not tell
    // whether a drop is possible.
    EXPECT_TRUE(DragDropManager::handleDragRequestEvent(nullptr, first, &a));
    EXPECT_EQ(DragDropManager::getCurrentDragTarget(), nullptr);

    // An observer-only answer makes the first observer the target, with no effect.
    b.observers = {&b};
    auto second = request(DropEffect::kCopy);
    EXPECT_TRUE(DragDropManager::handleDragRequestEvent(nullptr, second, &b));
    EXPECT_EQ(DragDropManager::getCurrentDragTarget(), &b);
    a.choose = DropEffect::kCopy;
    auto third = request(DropEffect::kCopy);
    EXPECT_TRUE(DragDropManager::handleDragRequestEvent(nullptr, third, &a));
    // Choosing a makes it the current target in place of b, and b hears of it through its own
    // onEvent.
    EXPECT_EQ(b.events.back(), EventId::kDragLeft) << "the previous target was left";
    a.choose = 0;
    a.observers = {&a};
    auto fourth = request(DropEffect::kCopy);
    // With choose at 0 and itself as observer, a stays the target but has no effect to drop with.
    DragDropManager::handleDragRequestEvent(nullptr, fourth, &a);
    // Cleared so that the check below sees only what the drop itself causes.
    a.events.clear();
    DragDropReceiveEventData drop;
    EXPECT_FALSE(DragDropManager::handleDragReceiveEvent(drop));
    EXPECT_EQ(a.events, std::vector<std::uint32_t>{EventId::kDragLeft}) << "no 1301 with effect 0";
}

TEST(DragDropManagerTest, ATargetDestroyedDuringTheDragIsForgotten)
{
    // The delegate is shared by the whole program, so the test ends by passing null, which leaves
    // a no-op one behind.
    setDragDropDelegate(makeWindowingDragDropDelegate());
    {
        // The inner scope destroys the target while it is still the current one. A pointer kept
        // past this point would make the drop below call into a dead object.
        Recorder doomed;
        doomed.choose = DropEffect::kMove;
        auto over = request(DropEffect::kMove);
        ASSERT_TRUE(DragDropManager::handleDragRequestEvent(nullptr, over, &doomed));
        ASSERT_EQ(DragDropManager::getCurrentDragTarget(), &doomed);
    }
    EXPECT_EQ(DragDropManager::getCurrentDragTarget(), nullptr);
    DragDropReceiveEventData drop;
    EXPECT_FALSE(DragDropManager::handleDragReceiveEvent(drop));
    setDragDropDelegate(nullptr);
}

TEST(DragDropManagerTest, FormatIdsCountOnFromTheApplicationSignature)
{
    const std::uint32_t a = DragDropManager::registerFormat("tessora.manager.a");
    const std::uint32_t b = DragDropManager::registerFormat("tessora.manager.b");
    EXPECT_EQ(b, a + 1);
    // The first name is asked for again after the second, which shows that an id belongs to its
    // name and not to the call.
    EXPECT_EQ(DragDropManager::registerFormat("tessora.manager.a"), a);
    EXPECT_GT(a, OV::GP::Application::getSignature().value);
}

TEST(DragDropManagerTest, ADragThatCannotStartEndsAtOnceAndKeepsItsCompletion)
{
    // Without a display no drag session starts: the receiver hears the end with result 0, the
    // completion runs only when a drag session ends.
    Recorder receiver;
    int completions = 0;
    TextClipBoardFormat text;
    text.setValue("Grand Piano");
    // The lambda is kept after this call returns and holds completions by reference, so it has to
    // be run while that variable still exists.
    EXPECT_FALSE(DragDropManager::DoDragAsyncWithCallback(&receiver, text, DropEffect::kCopy, nullptr,
                                                          [&](std::uint32_t) { ++completions; }));
    EXPECT_EQ(receiver.events, std::vector<std::uint32_t>{EventId::kDragEnded});
    EXPECT_EQ(receiver.dropResult, 0u);
    EXPECT_EQ(completions, 0);
    // Stands in for the end of a session: the kept completion runs and is let go, so the same call
    // below finds nothing to run.
    DragDropManager::setDragInProgress(false);
    EXPECT_EQ(completions, 1);
    DragDropManager::setDragInProgress(false);
    EXPECT_EQ(completions, 1) << "called once";
}

TEST(DragDropManagerTest, TheDefaultImageIsAWhiteFrameWithoutCorners)
{
    Picture picture;
    DragDropManager::makeDefaultDragImage(picture);
    ASSERT_EQ(picture.getWidth(), 16);
    ASSERT_EQ(picture.getHeight(), 8);
    EXPECT_TRUE(picture.hasAlphaChannel());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // In row 0 the pixels 1 to 14 are white and 0 and 15 are clear; in rows 1 to 6 only 0
            // and 15 are white. That makes 2 * 14 + 6 * 2 = 40 white pixels of 128.
            const bool corner = (x == 0 || x == 15) && (y == 0 || y == 7);
            const bool edge = x == 0 || x == 15 || y == 0 || y == 7;
            // The index y * 16 + x relies on rows being stored without a gap. The condition groups
            // as (edge && !corner), so corners and the inside both expect 0, fully transparent.
            EXPECT_EQ(picture.getData()[y * 16 + x], edge && !corner ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }
}

} // namespace
