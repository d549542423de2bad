#pragma once
// OV::QGL::DETAIL::PanelItem: the background of a control or list cell, a rectangle painted with
// a colour or a picture frame (plain, or stretched with its fixed borders unscaled). A member of
// its control, read and written with the control's record; the owner acquires and releases the
// picture through its form's picture manager. Main thread only.

#include <cstdint>

#include "gp/Region.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"

namespace OV::UIA {
class Picture;
}

namespace OV::QGL {

enum eDrawMode : std::uint32_t {
    eDrawNothing = 0,
    eDrawColour = 1,
    eDrawPicture = 2,
    eDrawStretched = 3,
};

namespace DETAIL {

class PanelItem {
public:
    using PictureRef = ResourceRef<UIA::Picture, PictureManager>;

    // The highest record version read.
    static constexpr std::uint32_t kVersion = 1;

    PanelItem() = default;
    PanelItem(const PanelItem&) = default;
    PanelItem& operator=(const PanelItem&) = default;
    virtual ~PanelItem();

    // False for a record above kVersion (reported once) or a failed stream.
    virtual bool read(GP::Stream& stream);
    virtual bool write(GP::Stream& stream) const;

    // Paints the part `update` of the item at `rect` with the given frame.
    void draw(UIA::Picture& picture, const GP::Rect& rect, std::uint32_t frame, const GP::Rect& update) const;
    // Fits the rectangle to the picture frame (modes 2 and 3).
    void adjustSize(GP::Rect& rect) const;
    // Whether drawing covers the rectangle opaquely.
    bool isOpaque() const noexcept;
    // A changed id releases the old picture; false without a manager or while a picture is still
    // held, else the picture of a nonzero id is acquired and the result is true.
    bool setPictureID(std::uint32_t id, PictureManager* pictures, bool flag);

    eDrawMode getDrawMode() const noexcept { return m_drawMode; }
    void setDrawMode(eDrawMode mode) noexcept { m_drawMode = mode; }
    std::uint32_t getColour() const noexcept { return m_colour; }
    void setColour(std::uint32_t colour) noexcept { m_colour = colour; }
    const PictureRef& getPictureRef() const noexcept { return m_picture; }
    PictureRef& getPictureRef() noexcept { return m_picture; }
    UIA::Picture* getPicture() const noexcept { return m_picture.get(); }
    std::uint32_t getPictureID() const noexcept { return m_picture.getID(); }
    // Gives the picture back when loaded; the id stays.
    void releasePicture(PictureManager* pictures) { m_picture.release(pictures); }

protected:
    PictureRef m_picture;
    eDrawMode m_drawMode = eDrawNothing;
    std::uint32_t m_colour = 0xFFB0B0B0u;
};

} // namespace DETAIL
} // namespace OV::QGL
