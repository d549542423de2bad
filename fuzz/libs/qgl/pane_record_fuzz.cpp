// The scrollable pane's record from any bytes: a read must never crash; the pane then lays out
// over a few owner sizes and content sizes, draws, takes presses, drags, wheel turns and timer
// ticks, keeps its origin within the content, and what it writes back must read again.

#include "FuzzSupport.h"

#include <cstdlib>
#include <functional>

#include "gp/MemoryStream.h"
#include "gp/Region.h"
#include "qgl/ScrollablePane.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/EventTarget.h"
#include "uia/Picture.h"

namespace {

// Turns the input into one scrollable pane and puts that same pane through sixteen pairings of
// owner rectangle and content size, so scroll state left by one layout carries into the next.
// Owner answers the pane's callbacks with stubs and feeds it geometry through place(), while mouse
// and timer events are made by hand. written() collects what a record writer emits, both for the
// seeds and for the last step, where the used pane must give a record that a new pane accepts.
fuzz::Bytes written(const std::function<void(OV::GP::Stream&)>& write)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 256);
    write(out);
    // The write position gives the record's length, so a writer must leave the stream at the end
    // of its output.
    const auto size = static_cast<std::size_t>(out.getMemoryStorage().getPos64());
    const std::uint8_t* data = out.getMemoryStorage().getData();
    return fuzz::Bytes(data, data + size);
}

// Base classes are built in declaration order, so holding rect in a first base makes it exist
// before ScrollablePane's constructor receives it. As a member of Owner it would be constructed
// too late.
struct OwnerRect {
    OV::GP::Rect rect;
};

class Owner : private OwnerRect, public OV::QGL::DETAIL::ScrollablePane {
public:
    Owner() : ScrollablePane(rect) {}
    void setMouseCapture() override {}
    bool hasMouseCapture() const override { return false; }
    bool releaseMouseCapture() override { return true; }
    // No timer is ever started; the ticks are sent by the event loop below.
    void setTimer(unsigned int, unsigned int) override {}
    void deleteTimer(unsigned int) override {}
    void getTotalSize(int& w, int& h) const override
    {
        w = total.x;
        h = total.y;
    }
    void invalidateScrollablePane() override {}
    bool setPanelItemPictureID(OV::QGL::DETAIL::PanelItem& item, unsigned int id) override
    {
        item.getPictureRef().setID(id);
        return false;
    }
    // Both values are stored before recalcLayout(), so a layout that asks getTotalSize() gets the
    // new content size and not the previous one.
    void place(OV::GP::Rect r, OV::GP::Point content)
    {
        rect = r;
        total = content;
        recalcLayout();
    }
    OV::GP::Point total;
};

void bringUp()
{
    // The static initializer runs Region::init() once per process, however often seeds and inputs
    // call this.
    static const bool up = OV::GP::Region::init();
    static_cast<void>(up);
}

fuzz::Seeds seeds()
{
    bringUp();
    Owner pane;
    pane.setLayout(OV::QGL::DETAIL::ScrollablePane::eZoomAndArrows);
    pane.setPaneBordersAll(2);
    Owner plain;
    return {{"zoom", written([&](OV::GP::Stream& s) { pane.write(s); })},
            {"plain", written([&](OV::GP::Stream& s) { plain.write(s); })}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 12)
        return 0;
    bringUp();
    fuzz::Bytes input(data, data + size);
    OV::GP::MemoryStream in;
    in.init(OV::GP::IStorage::eAccessRead, input.empty() ? nullptr : input.data(), input.size());
    Owner pane;
    // A failed read does not end the run: the pane is still exercised in whatever state the read
    // left it.
    const bool read = pane.read(in);
    OV::UIA::Picture picture;
    picture.setSize(80, 80, true);
    // The third rectangle is empty and the fourth is inverted: its right edge 9 lies left of its
    // left edge 10, a width of -1.
    const OV::GP::Rect rects[] = {{0, 0, 80, 80}, {5, 5, 30, 70}, {0, 0, 0, 0}, {10, 10, 9, 200}};
    const OV::GP::Point contents[] = {{0, 0}, {500, 300}, {50, 5000}, {1 << 20, 1 << 20}};
    for (const OV::GP::Rect& r : rects)
        for (const OV::GP::Point& content : contents) {
            pane.place(r, content);
            pane.drawScrollablePane(picture, OV::GP::Region(OV::GP::Rect{0, 0, 80, 80}));
            using namespace OV::UIA;
            // For the 80 by 80 rectangle these are (78,2), (78,78), (2,78) and (40,75). For the
            // empty one they fall outside it, such as (-2,-2).
            const OV::GP::Point points[] = {{r.right - 2, r.top + 2}, {r.right - 2, r.bottom - 2},
                                            {r.left + 2, r.bottom - 2}, {(r.left + r.right) / 2, r.bottom - 5}};
            for (const OV::GP::Point& p : points) {
                MouseButtonEventData press;
                press.x = p.x, press.y = p.y;
                pane.handleScrollablePaneEvent(EventId::kMouseButton, &press);
                MouseMoveEventData move;
                move.x = p.x - 7, move.y = p.y - 9, move.modifiers = Modifier::kShift;
                pane.handleScrollablePaneEvent(EventId::kMouseMove, &move);
                TimerEventData tick;
                // The ticks arrive between press and release, so anything that repeats while the
                // button is down gets twelve steps.
                for (int i = 0; i < 12; ++i)
                    pane.handleScrollablePaneEvent(EventId::kTimer, &tick);
                // Copied from the press, so the release happens at the pressed point and not where
                // the move ended.
                MouseButtonEventData release = press;
                release.action = MouseButtonEventData::kRelease;
                pane.handleScrollablePaneEvent(EventId::kMouseButton, &release);
                MouseWheelEventData wheel;
                wheel.delta = -3;
                pane.handleScrollablePaneEvent(EventId::kMouseWheel, &wheel);
            }
            // Checked once all four points are done for a geometry: the origin must be zero or
            // negative on both axes.
            if (pane.getOrigin().x > 0 || pane.getOrigin().y > 0)
                std::abort();
        }
    if (read) {
        fuzz::Bytes again = written([&](OV::GP::Stream& s) { pane.write(s); });
        OV::GP::MemoryStream back;
        back.init(OV::GP::IStorage::eAccessRead, again.data(), again.size());
        Owner reread;
        if (!reread.read(back))
            std::abort();
    }
    return 0;
}
