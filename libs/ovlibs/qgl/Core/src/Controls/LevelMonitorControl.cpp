/*
 * Shows a level as one frame of an animated picture, with an optional fixed frame drawn over it.
 * The picture holds the level frames first and the overlay frames after them; onInit makes that
 * split from the real frame count, and recalcFrameIndex maps the level onto it. setLevel repeats
 * just the mapping. The record holds the picture ID, the maximum level and the overlay count, but
 * not the current level.
 */
#include "qgl/Controls/LevelMonitorControl.h"

#include "gp/Stream.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "uia/Picture.h"

#include <algorithm>

namespace OV::QGL {

namespace {

// A picture without animation frames is one frame.
std::uint32_t frameCountOf(const UIA::Picture& picture) noexcept
{
    return std::max<std::uint32_t>(1, picture.getNumAnimations());
}
} // namespace

LevelMonitorControl::LevelMonitorControl()
{
    setFormLayer(3);
}

LevelMonitorControl::~LevelMonitorControl() = default;

Control* LevelMonitorControl::createControl()
{
    return new LevelMonitorControl;
}

void LevelMonitorControl::recalcFrameIndex() noexcept
{
    // A record may carry a maximum level of 0; such a monitor stays at its first frame instead of
    // dividing by zero.
    if (m_uMaxLevel == 0) {
        m_uLevelFrameIndex = 0;
        return;
    }
    // With 10 level frames and a maximum of 100, level 50 gives frame 5, and level 100 gives 10,
    // which is cut to 9. With no level frames, count - 1 wraps to the largest value and the
    // minimum is still 0.
    const std::uint32_t index = m_uLevel * m_uLevelFrameCount / m_uMaxLevel;
    m_uLevelFrameIndex = std::min(index, m_uLevelFrameCount - 1);
}

void LevelMonitorControl::setLevel(std::uint32_t level)
{
    if (level == m_uLevel)
        return;
    m_uLevel = level;
    const std::uint32_t old = m_uLevelFrameIndex;
    recalcFrameIndex();
    // Several levels share a frame: with 10 frames and a maximum of 100, going from 50 to 55 stays
    // on frame 5 and needs no repaint.
    if (m_uLevelFrameIndex != old)
        invalidate(0);
}

bool LevelMonitorControl::isTransparent() const
{
    const UIA::Picture* picture = m_picture.get();
    // With no picture onDraw paints nothing, so the control has to count as transparent.
    return picture == nullptr || picture->hasAlphaChannel();
}

void LevelMonitorControl::onInit(Form* form)
{
    Control::onInit(form);
    PictureManager* manager = form != nullptr ? form->getPictureManager() : nullptr;
    if (manager != nullptr && m_picture.getID() != 0 && m_picture.get() == nullptr)
        m_picture.alloc(manager, false);
    const UIA::Picture* picture = m_picture.get();
    if (picture != nullptr) {
        const std::uint32_t n = frameCountOf(*picture);
        // A picture of 12 frames with 2 overlay frames leaves 10 for the level. If the overlay
        // count reaches or exceeds the frame count, no level frames remain and the overlay count
        // is cut to what exists.
        m_uLevelFrameCount = n > m_uOverlayFrameCount ? n - m_uOverlayFrameCount : 0;
        m_uOverlayFrameCount = std::min(m_uOverlayFrameCount, n);
    } else {
        m_uLevelFrameCount = 0;
        m_uOverlayFrameCount = 0;
    }
    // Has to follow the split above, because the mapping uses m_uLevelFrameCount.
    recalcFrameIndex();
    if (picture != nullptr) {
        const GP::Rect& r = getPosition();
        const std::int32_t w = std::int32_t(picture->getAnimationWidth());
        const std::int32_t h = std::int32_t(picture->getAnimationHeight());
        // The control takes the size of one frame and keeps its top left corner.
        if (r.right - r.left != w || r.bottom - r.top != h)
            setPosition(GP::Rect{r.left, r.top, r.left + w, r.top + h});
    }
}

void LevelMonitorControl::onDestroy()
{
    Form* form = getForm();
    PictureManager* manager = form != nullptr ? form->getPictureManager() : nullptr;
    m_picture.release(manager);
    Control::onDestroy();
}

void LevelMonitorControl::onDraw(UIA::Picture& target)
{
    const UIA::Picture* picture = m_picture.get();
    if (picture == nullptr)
        return;
    const GP::Rect& r = getPosition();
    if (m_uLevelFrameCount != 0)
        target.putPicture(r.left, r.top, *picture, m_uLevelFrameIndex);
    // The first overlay frame comes right after the level frames, so its index equals their count.
    if (m_uOverlayFrameCount != 0)
        target.putPicture(r.left, r.top, *picture, m_uLevelFrameCount);
}

void LevelMonitorControl::applyPictureID(std::uint32_t id)
{
    Form* form = getForm();
    PictureManager* manager = form != nullptr ? form->getPictureManager() : nullptr;
    // The old picture is released while the reference still has the old ID; setID would otherwise
    // make the release refer to the new one.
    m_picture.release(manager);
    m_picture.setID(id);
    m_picture.alloc(manager, false);
    invalidate(0);
}

bool LevelMonitorControl::read(GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    if (version > 3) {
        Lib::reportInvalidVersion("Invalid LevelMonitor control resource version!");
        return false;
    }
    if (version == 3) {
        m_picture.readRecord(stream);
        m_uMaxLevel = stream.readU32();
        m_uOverlayFrameCount = stream.readU32();
    } else if (version == 2) {
        // Version 2 has the overlay count before the maximum level, the opposite of version 3. The
        // values read and dropped keep the stream in position.
        stream.readU32(); // reference version
        const std::uint32_t id = stream.readU32();
        for (int i = 0; i < 3; ++i)
            stream.readU32();
        m_uOverlayFrameCount = stream.readU32();
        m_uMaxLevel = stream.readU32();
        stream.readU32();
        applyPictureID(id);
    } else {
        return false;
    }
    recalcFrameIndex();
    return Lib::isStreamGood(stream);
}

bool LevelMonitorControl::write(GP::Stream& stream)
{
    Control::write(stream);
    stream.writeU32(3);
    // This value and the ID after it are what read takes back through m_picture.readRecord.
    stream.writeU32(1);
    stream.writeU32(m_picture.getID());
    stream.writeU32(m_uMaxLevel);
    stream.writeU32(m_uOverlayFrameCount);
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
