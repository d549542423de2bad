#pragma once
// Limits drawing to an area within a picture's current clip, and gives the picture back its origin
// and clip when the scope ends, whatever the drawing in between set.

#include <algorithm>

#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

class ClipScope {
public:
    ClipScope(UIA::Picture& picture, const OV::GP::Rect& area)
        : m_picture(picture), m_origin(picture.getOrigin()), m_clipping(picture.isClipping()),
          m_clip(picture.getClipRect())
    {
        OV::GP::Rect clip = area;
        if (m_clipping)
            clip = {std::max(area.left, m_clip.left), std::max(area.top, m_clip.top),
                    std::min(area.right, m_clip.right), std::min(area.bottom, m_clip.bottom)};
        if (clip.isEmpty())
            clip = {clip.left, clip.top, clip.left, clip.top};
        picture.setClipRect(clip);
    }
    ~ClipScope()
    {
        m_picture.setOrigin(m_origin);
        if (m_clipping)
            m_picture.setClipRect(m_clip);
        else
            m_picture.resetClipRect();
    }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    UIA::Picture& m_picture;
    OV::GP::Point m_origin;
    bool m_clipping;
    OV::GP::Rect m_clip;
};

} // namespace OV::QGL::DETAIL
