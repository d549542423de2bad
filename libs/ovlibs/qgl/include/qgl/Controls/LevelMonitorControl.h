#pragma once
// OV::QGL::LevelMonitorControl: a meter or activity lamp drawn from a picture strip. The first
// frames show the level in steps (level frames), the frames after them are drawn on top
// (overlays). Passive: it sends no control events. Owned by its form; its picture is borrowed
// from the form's picture manager between onInit and onDestroy. Main thread.

#include "qgl/Control.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"

#include <cstdint>

namespace OV::QGL {

class LevelMonitorControl : public Control {
public:
    LevelMonitorControl();
    ~LevelMonitorControl() override;

    static Control* createControl();

    bool isTransparent() const override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(UIA::Picture& picture) override;
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) override;

    // Invalidates only when the shown frame changes.
    void setLevel(std::uint32_t level);
    std::uint32_t getLevel() const noexcept { return m_uLevel; }
    std::uint32_t getLevelFrameIndex() const noexcept { return m_uLevelFrameIndex; }
    std::uint32_t getLevelFrameCount() const noexcept { return m_uLevelFrameCount; }
    std::uint32_t getOverlayFrameCount() const noexcept { return m_uOverlayFrameCount; }
    std::uint32_t getMaxLevel() const noexcept { return m_uMaxLevel; }
    std::uint32_t getPictureID() const noexcept { return m_picture.getID(); }
    UIA::Picture* getPicture() const noexcept { return m_picture.get(); }

private:
    void recalcFrameIndex() noexcept;
    void applyPictureID(std::uint32_t id);

    DETAIL::ResourceRef<UIA::Picture, PictureManager> m_picture;
    std::uint32_t m_uLevelFrameCount = 0;
    std::uint32_t m_uOverlayFrameCount = 0;
    std::uint32_t m_uMaxLevel = 255;
    std::uint32_t m_uLevel = 0;
    std::uint32_t m_uLevelFrameIndex = 0;
};

} // namespace OV::QGL
