#pragma once
// Shared pieces of the toolkit core tests: the toolkit brought up per test, byte records written
// and read back through memory streams, and a control that records what reaches it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gp/MemoryStream.h"
#include "qgl/Control.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "uia/EventData.h"
#include "uia/Picture.h"

namespace qgltest {

using Bytes = std::vector<std::uint8_t>;

// The toolkit up (registries, region pool) for the length of one test.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OV::QGL::Lib::init()); }
    void TearDown() override { OV::QGL::Lib::deInit(); }
};

// Little-endian record bytes.
class RecordWriter {
public:
    RecordWriter& u8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    RecordWriter& u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    RecordWriter& s32(std::int32_t v) { return u32(std::uint32_t(v)); }
    RecordWriter& str(const std::string& s)
    {
        u32(std::uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    RecordWriter& shortStr(const std::string& s)
    {
        u8(std::uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A control header of version 7.
    RecordWriter& header(OV::GP::Rect r, bool transparent, std::uint32_t layout, std::uint32_t layer,
                         const std::string& hint = {})
    {
        return u32(7).s32(r.left).s32(r.top).s32(r.right).s32(r.bottom).u8(transparent ? 1 : 0).u32(layout).u32(layer).str(hint);
    }
    Bytes bytes;
};

// A read stream over a copy of the bytes.
class ReadStream {
public:
    explicit ReadStream(Bytes data) : m_data(std::move(data))
    {
        m_stream.init(OV::GP::IStorage::eAccessRead, m_data.empty() ? nullptr : m_data.data(), m_data.size());
    }
    OV::GP::Stream& get() { return m_stream; }

private:
    Bytes m_data;
    OV::GP::MemoryStream m_stream;
};

// What a write produced.
inline Bytes bytesWritten(OV::GP::MemoryStream& stream)
{
    const auto n = std::size_t(stream.getMemoryStorage().getPos64());
    const std::uint8_t* data = stream.getMemoryStorage().getData();
    return Bytes(data, data + n);
}

struct SeenEvent {
    std::uint32_t id;
    std::int32_t x;
    std::int32_t y;
};

// Records the events it gets; handles the ids in `handles`; paints its rectangle in `colour`;
// `onEventHook` runs before the answer is given.
class ProbeControl : public OV::QGL::Control {
public:
    static OV::QGL::Control* createControl() { return new ProbeControl(); }

    bool onEvent(std::uint32_t id, void* data) override
    {
        SeenEvent seen{id, 0, 0};
        if (id >= 1000 && id <= 1099 && data != nullptr) {
            seen.x = static_cast<OV::UIA::MouseEventData*>(data)->x;
            seen.y = static_cast<OV::UIA::MouseEventData*>(data)->y;
        }
        events.push_back(seen);
        if (onEventHook)
            onEventHook(id);
        const bool base = Control::onEvent(id, data);
        for (std::uint32_t h : handles)
            if (h == id)
                return true;
        return base;
    }
    void onInit(OV::QGL::Form* form) override
    {
        ++inits;
        Control::onInit(form);
    }
    void onDraw(OV::UIA::Picture& picture) override
    {
        ++draws;
        const OV::GP::Rect& r = getPosition();
        picture.fillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, colour);
    }
    std::vector<std::uint32_t> ids() const
    {
        std::vector<std::uint32_t> out;
        for (const SeenEvent& e : events)
            out.push_back(e.id);
        return out;
    }
    std::size_t count(std::uint32_t id) const
    {
        std::size_t n = 0;
        for (const SeenEvent& e : events)
            n += e.id == id ? 1 : 0;
        return n;
    }

    std::vector<SeenEvent> events;
    std::vector<std::uint32_t> handles;
    std::function<void(std::uint32_t)> onEventHook;
    std::uint32_t colour = 0xFF000000;
    int inits = 0;
    int draws = 0;
};

// A probe placed in code: id, rectangle, layer and whether it is opaque.
inline ProbeControl* makeProbe(std::uint32_t id, OV::GP::Rect rect, std::uint32_t layer = 3, bool opaque = false)
{
    auto* probe = new ProbeControl();
    probe->setID(id);
    probe->setPosition(rect);
    probe->setFormLayer(layer);
    probe->setTransparent(!opaque);
    return probe;
}

inline OV::UIA::MouseButtonEventData press(std::int32_t x, std::int32_t y,
                                           std::uint32_t action = OV::UIA::MouseButtonEventData::kPress)
{
    OV::UIA::MouseButtonEventData d;
    d.x = x;
    d.y = y;
    d.button = OV::UIA::MouseButtonEventData::kLeft;
    d.action = action;
    return d;
}

inline OV::UIA::MouseMoveEventData move(std::int32_t x, std::int32_t y)
{
    OV::UIA::MouseMoveEventData d;
    d.x = x;
    d.y = y;
    return d;
}

// The rectangles of a region, one per item (or its bounding rectangle).
inline std::vector<OV::GP::Rect> rectsOf(const OV::GP::Region& region)
{
    std::vector<OV::GP::Rect> out;
    if (region.itemCount() == 0) {
        if (!region.extents().isEmpty())
            out.push_back(region.extents());
        return out;
    }
    for (const OV::GP::Region::Item* item = region.firstItem(); item; item = item->next)
        out.push_back(item->value);
    return out;
}

// Number of pixels of the region.
inline long areaOf(const OV::GP::Region& region)
{
    long area = 0;
    for (const OV::GP::Rect& r : rectsOf(region))
        area += long(r.right - r.left) * long(r.bottom - r.top);
    return area;
}

} // namespace qgltest
