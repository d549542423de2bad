#pragma once
// What the control tests share: a form on a resource manager whose picture manager holds pictures
// made in the test (each frame one flat colour, so a drawn frame is told by any of its pixels), a
// recording listener, record streams and a picture with its pixels under the test's eyes.

#include <gtest/gtest.h>

#include "gp/MemoryStream.h"
#include "gp/Region.h"
#include "gp/Stream.h"
#include "qgl/Control.h"
#include "qgl/Form.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"
#include "uia/Picture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QGLTest {

using OV::GP::Rect;

// The colour of frame k of every test picture; opaque, and distinct from 0 and from backgrounds.
constexpr std::uint32_t frameColour(std::uint32_t k) noexcept
{
    return 0xFF000000u | ((k + 1) * 0x00102030u & 0x00FFFFFFu);
}

// A stream over memory: written first, then read back from a copy of exactly the bytes written,
// so that a reader running past the record's end sees the stream fail.
class RecordStream {
public:
    RecordStream() { m_stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256)); }
    OV::GP::Stream& stream() { return m_stream; }
    RecordStream& u32(std::uint32_t v)
    {
        m_stream.writeU32(v);
        return *this;
    }
    RecordStream& s32(std::int32_t v)
    {
        m_stream.writeS32(v);
        return *this;
    }
    RecordStream& f32(float v)
    {
        m_stream.writeF32(v);
        return *this;
    }
    RecordStream& u8(std::uint8_t v)
    {
        m_stream.writeU8(v);
        return *this;
    }
    RecordStream& b(bool v)
    {
        m_stream.writeBoolean(v);
        return *this;
    }
    RecordStream& str(const std::string& v)
    {
        m_stream.writeString(v);
        return *this;
    }
    // The version-7 control header with the given rectangle, transparent, layer 3.
    RecordStream& header(const Rect& r, std::uint32_t layer = 3)
    {
        u32(7).s32(r.left).s32(r.top).s32(r.right).s32(r.bottom);
        m_stream.writeU8(1);
        return u32(0).u32(layer).str("");
    }
    // A version-1 panel item record.
    RecordStream& panel(std::uint32_t drawMode, std::uint32_t colour, std::uint32_t pictureId)
    {
        return u32(1).u32(drawMode).u32(colour).u32(1).u32(pictureId);
    }
    OV::GP::Stream& rewound()
    {
        const auto size = std::size_t(m_stream.getMemoryStorage().getPos64());
        const unsigned char* data = m_stream.getMemoryStorage().getData();
        m_bytes.assign(data, data + size);
        m_reader = std::make_unique<OV::GP::MemoryStream>();
        m_reader->init(OV::GP::IStorage::eAccessRead, static_cast<void*>(m_bytes.data()), m_bytes.size());
        return *m_reader;
    }

private:
    OV::GP::MemoryStream m_stream;
    std::vector<unsigned char> m_bytes;
    std::unique_ptr<OV::GP::MemoryStream> m_reader;
};

// One control event as a listener heard it. The value fields are filled by the data type the
// recorder was made for.
struct HeardEvent {
    std::uint32_t event = 0;
    std::uint32_t cause = 0;
    double value = 0;
    std::uint32_t index = 0;
    bool operator==(const HeardEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const HeardEvent& e)
{
    return os << "{" << e.event << ", cause " << e.cause << ", value " << e.value << ", index " << e.index << "}";
}

// Records every control event; 100001 carries the control's value data (DataT).
template <class DataT>
class Recorder : public OV::QGL::ControlListener {
public:
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, OV::QGL::ControlEventData* data) override
    {
        HeardEvent e{eventId, data != nullptr ? data->eventId : 0};
        if (eventId == 100001 && data != nullptr)
            fill(e, *static_cast<DataT*>(data));
        events.push_back(e);
        return answer;
    }
    std::vector<std::uint32_t> ids() const
    {
        std::vector<std::uint32_t> out;
        for (const HeardEvent& e : events)
            out.push_back(e.event);
        return out;
    }
    std::vector<HeardEvent> events;
    bool answer = false;

private:
    static void fill(HeardEvent& e, const DataT& d)
    {
        e.value = double(d.getValue());
        if constexpr (requires { d.getIndex(); })
            e.index = d.getIndex();
    }
};

// A form on a resource manager whose pictures are made in the test.
class FormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        OV::GP::Region::init();
        ASSERT_TRUE(m_resources.init(0, 0));
        m_form = std::make_unique<OV::QGL::Form>();
        m_form->setResourceManager(&m_resources);
        m_form->resize({400, 300});
        m_form->init();
    }
    void TearDown() override
    {
        m_form.reset();
        m_resources.deInit();
        OV::GP::Region::deInit();
    }

    // A picture of `frames` frames of width x height stacked vertically, frame k in frameColour(k).
    OV::UIA::Picture* addPicture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint32_t frames,
                                 bool alpha = false)
    {
        OV::QGL::PictureManager* pictures = m_form->getPictureManager();
        EXPECT_NE(pictures, nullptr);
        if (pictures == nullptr)
            return nullptr;
        auto* picture = new OV::UIA::Picture;
        const std::uint32_t n = frames == 0 ? 1 : frames;
        picture->setSize(width, height * std::int32_t(n), true);
        for (std::uint32_t k = 0; k < n; ++k)
            picture->fillAreaUC(0, std::int32_t(k) * height, width, height, frameColour(k));
        OV::QGL::DETAIL::PictureEntry* entry = nullptr;
        pictures->addResource(id, &entry);
        entry->setNumAnimations(frames);
        entry->setAlphaChannel(alpha);
        entry->setResource(picture);
        return picture;
    }

    // The picture's pixel at (x, y), origin (0, 0).
    static std::uint32_t pixel(const OV::UIA::Picture& p, int x, int y) { return p.getData()[y * p.getWidth() + x]; }

    static std::unique_ptr<OV::UIA::Picture> canvas(int width, int height, std::uint32_t colour)
    {
        auto p = std::make_unique<OV::UIA::Picture>();
        p->setSize(width, height, true);
        p->clear(colour);
        return p;
    }

    OV::QGL::ResourceManager m_resources;
    std::unique_ptr<OV::QGL::Form> m_form;
};

} // namespace QGLTest
