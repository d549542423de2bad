/*
 * Drives drag and drop with hand-made event structures, so neither a display nor a mouse takes
 * part. The request tests check how allowed effects, wanted effects and modifier keys become one
 * effect and a target. The delegate test installs its own delegate, asks it through DragEventData
 * and DNDDelegate, and replaces it at the end because it is shared by the whole program. The
 * source tests send a press and then moves to a DropSource, where the pending press decides
 * whether a move can start a drag.
 */
#include "uia/ClipBoard.h"
#include "uia/DragDrop.h"
#include "uia/DropSource.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/EventTarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace OV::UIA;

namespace {

constexpr std::uint32_t kOpt = Modifier::kOption;
constexpr std::uint32_t kCmd = Modifier::kCommand;

} // namespace

// Only the bits common to both masks count. One common bit is taken as it is; with several, Option
// asks for copy, Command with Option for link, and anything else for move, with a fallback when
// the asked effect is not common.
TEST(DragDropRequest, DropEffectFollowsCommonEffectsAndModifiers)
{
    struct Case {
        std::uint32_t allowed;
        std::uint32_t requested;
        std::uint32_t modifiers;
        std::uint32_t effect;
    };
    // Copy is 1, move 2 and link 4. For 3 and 6 the common part is 3 & 6 = 2, move alone, so the
    // link keys change nothing. For 5 and 5 without keys move is missing and copy is taken.
    const Case cases[] = {
        {7, 7, 0, DropEffect::kMove},
        {7, 7, kOpt, DropEffect::kCopy},
        {7, 7, kCmd | kOpt, DropEffect::kLink},
        {7, 7, kCmd, DropEffect::kMove},
        {5, 5, 0, DropEffect::kCopy},
        {5, 5, kCmd | kOpt, DropEffect::kLink},
        {3, 6, kCmd | kOpt, DropEffect::kMove}, // one common bit wins whatever the keys
        {7, 4, 0, DropEffect::kLink},
        {6, 6, kOpt, DropEffect::kMove}, // Option asks for copy, which is not offered
    };
    for (const Case& c : cases) {
        // A new target and new data for each row, so that m_target cannot be left over from the
        // row before.
        EventTarget target;
        DragDropRequestEventData data;
        data.m_allowedEffects = c.allowed;
        data.m_modifierKeys = c.modifiers;
        data.setDropEffect(&target, c.requested);
        EXPECT_EQ(data.m_dropEffect, c.effect) << c.allowed << "/" << c.requested << "/" << c.modifiers;
        EXPECT_EQ(data.m_target, &target);
    }
}

TEST(DragDropRequest, NoCommonEffectSetsNoneAndKeepsThePreviousTarget)
{
    EventTarget first, second;
    DragDropRequestEventData data;
    data.m_allowedEffects = DropEffect::kCopy;
    data.setDropEffect(&first, DropEffect::kCopy);
    // The wanted bits are 2 | 4 = 6 and the allowed one is 1, so 6 & 1 = 0. The effect is
    // overwritten but the target is not: a set m_target alone does not mean that a drop is
    // possible.
    data.setDropEffect(&second, DropEffect::kMove | DropEffect::kLink);
    EXPECT_EQ(data.m_dropEffect, DropEffect::kNone);
    EXPECT_EQ(data.m_target, &first);
}

TEST(DragDropRequest, ObserverIsAddedOnceAndMarksTheEffectWord)
{
    EventTarget a, b;
    DragDropRequestEventData data;
    data.m_dropEffect = DropEffect::kCopy;
    data.addObserver(&a);
    data.addObserver(&a);
    data.addObserver(&b);
    EXPECT_EQ(data.m_observers.size(), 2u);
    // The mark shares the word with the effect, so comparing m_dropEffect with plain kCopy would
    // fail here. Adding an observer leaves the effect bits as they were.
    EXPECT_EQ(data.m_dropEffect, DropEffect::kCopy | DropEffect::kObserverAdded);
}

TEST(DragDropDelegate, NoOpDelegateAnswersNothingAndAnInstalledOneIsAsked)
{
    setDragDropDelegate(nullptr); // an application made earlier installed its own
    DragEventData drag;
    EXPECT_FALSE(drag.containsFormat(ClipBoardFormatHandle("orvane.one")));
    EXPECT_FALSE(drag.containsFormat(DragDropFormat{7}));
    EXPECT_EQ(drag.getFormat(DragDropFormat{7}), nullptr);
    EXPECT_FALSE(DNDDelegate::isExternalText(drag));
    // No text is nullopt, which keeps it apart from a dropped text that is empty.
    EXPECT_EQ(DNDDelegate::getExternalText(drag), std::nullopt);
    EXPECT_FALSE(DNDDelegate::doAsyncDragText("x", DropEffect::kCopy, nullptr, {}));

    // Overrides only the calls this test makes and inherits the no-op answers for the rest. The
    // destructor counts through gone, so the counter must outlive the delegate.
    struct Recording : NOPDragDropDelegate {
        explicit Recording(int* gone) : gone(gone) {}
        ~Recording() override { ++*gone; }
        bool containsFormat(const DragEventData&, const ClipBoardFormatHandle& f) override { return f.getType() == "orvane.three"; }
        std::optional<std::string> getExternalText(const DragEventData&) override { return "dropped"; }
        DragDropFormat registerDNDFormat(const std::string& name) override
        {
            return DragDropFormat{name == "tessora.zones" ? 42u : 0u};
        }
        bool DoAsyncDragText(std::string text, std::uint32_t allowed, std::shared_ptr<DragDropSupport::DragImage>,
                             DragCompletion done) override
        {
            // Runs the completion before returning, so the caller's flag is already set when the
            // call comes back and no event loop is needed.
            done(allowed);
            return text == "abc";
        }
        int* gone;
    };
    int gone = 0;
    // Ownership moves to the installed slot, so the delegate lives until the next
    // setDragDropDelegate call replaces it.
    setDragDropDelegate(std::make_unique<Recording>(&gone));
    EXPECT_TRUE(drag.containsFormat(ClipBoardFormatHandle("orvane.three")));
    EXPECT_EQ(DNDDelegate::getExternalText(drag), "dropped");
    EXPECT_EQ(DNDDelegate::registerDNDFormat("tessora.zones"), DragDropFormat{42});
    bool ended = false;
    EXPECT_TRUE(DNDDelegate::doAsyncDragText("abc", DropEffect::kMove, nullptr, [&] { ended = true; }));
    EXPECT_TRUE(ended);

    setDragDropDelegate(nullptr); // a fresh no-op delegate; the previous one is destroyed
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(drag.containsFormat(ClipBoardFormatHandle("orvane.three")));
}

namespace {

// Stands for a view that decides whether a drag may start at a point; it keeps the point it was
// asked about.
class Source : public DropSource {
public:
    bool canDragStart(const OV::GP::Point& p) override
    {
        asked = p;
        return allow;
    }
    bool allow = true;
    OV::GP::Point asked;
};

MouseButtonEventData button(std::int32_t x, std::int32_t y, std::uint32_t which, std::uint32_t action)
{
    MouseButtonEventData d;
    d.x = x;
    d.y = y;
    d.button = which;
    d.action = action;
    return d;
}

MouseMoveEventData move(std::int32_t x, std::int32_t y)
{
    MouseMoveEventData d;
    d.x = x;
    d.y = y;
    return d;
}

} // namespace

TEST(DropSource, SmallMovesKeepWaitingAndALargeOneStartsTheDrag)
{
    Source source;
    const auto press = button(10, 20, MouseButtonEventData::kLeft, MouseButtonEventData::kPress);
    ASSERT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseButton, &press), DropSource::kHandled);
    // The question is put at the press, with the position of the press, and not when the drag
    // starts.
    EXPECT_EQ(source.asked, (OV::GP::Point{10, 20}));

    const auto near = move(12, 21); // d2 = 5
    EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseDrag, &near), DropSource::kHandled);
    // Both moves are measured from the press at (10, 20), not from each other: 2 * 2 + 1 * 1 = 5
    // still waits, 2 * 2 + 2 * 2 = 8 starts. The step from the move before is only one pixel.
    const auto far = move(12, 22); // d2 = 8, time-out 0 already passed
    EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseDrag, &far), DropSource::kStartDrag);
    // Starting the drag uses up the press, so the same move sent again is no longer handled and
    // cannot start a second drag.
    EXPECT_FALSE(source.isPressPending());
    EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseMove, &far), DropSource::kNotHandled);
}

TEST(DropSource, LargeMoveBeforeTheTimeOutKeepsWaiting)
{
    Source source;
    // Far longer than the test runs. The move below has a squared distance of 20000, so only the
    // time-out can hold the drag back, and the press has to stay pending.
    source.setDragStartTimeout(3'600'000);
    const auto press = button(0, 0, MouseButtonEventData::kLeft, MouseButtonEventData::kPress);
    source.handleDropSourceMouseEvent(EventId::kMouseButton, &press);
    const auto far = move(100, -100);
    EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseMove, &far), DropSource::kHandled);
    EXPECT_TRUE(source.isPressPending());
}

TEST(DropSource, OnlyAnAllowedLeftPressArmsIt)
{
    struct Case {
        std::uint32_t which;
        std::uint32_t action;
        bool allow;
        bool enabled;
    };
    // Each row differs in one point from the combination that works: a left button, a press,
    // allowed and enabled.
    for (const Case& c : {Case{MouseButtonEventData::kLeft, MouseButtonEventData::kDoubleClick, true, true},
                          Case{MouseButtonEventData::kLeft, MouseButtonEventData::kRelease, true, true},
                          Case{MouseButtonEventData::kRight, MouseButtonEventData::kPress, true, true},
                          Case{MouseButtonEventData::kLeft, MouseButtonEventData::kPress, false, true},
                          Case{MouseButtonEventData::kLeft, MouseButtonEventData::kPress, true, false}}) {
        Source source;
        source.allow = c.allow;
        source.setDropSourceEnabled(c.enabled);
        // Where the row lets a press through, a good one is sent first, so the row's event also
        // has to clear a press that is pending. The other two rows show only that nothing gets
        // armed.
        const auto armed = button(0, 0, MouseButtonEventData::kLeft, MouseButtonEventData::kPress);
        if (c.enabled && c.allow)
            source.handleDropSourceMouseEvent(EventId::kMouseButton, &armed);
        const auto press = button(0, 0, c.which, c.action);
        EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseButton, &press), DropSource::kNotHandled);
        EXPECT_FALSE(source.isPressPending()) << "and a pending press is cleared";
        // Well past the start distance, so a press still pending would show up as a result other
        // than kNotHandled.
        const auto far = move(50, 50);
        EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseMove, &far), DropSource::kNotHandled);
    }
}

TEST(DropSource, LeavingTheViewClearsThePressAndOtherIdsAreIgnored)
{
    Source source;
    const auto press = button(0, 0, MouseButtonEventData::kLeft, MouseButtonEventData::kPress);
    source.handleDropSourceMouseEvent(EventId::kMouseButton, &press);
    // Null data is fine for these ids, so the source must not read the data before it has looked
    // at the id.
    EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseWheel, nullptr), DropSource::kNotHandled);
    EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kKeyDown, nullptr), DropSource::kNotHandled);
    EXPECT_TRUE(source.isPressPending());
    // Leaving clears the press yet reports kNotHandled, so the result does not tell the caller
    // that the state has changed.
    EXPECT_EQ(source.handleDropSourceMouseEvent(EventId::kMouseLeave, nullptr), DropSource::kNotHandled);
    EXPECT_FALSE(source.isPressPending());
}
