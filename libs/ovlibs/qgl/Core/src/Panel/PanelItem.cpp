/*
 * Loads, saves and paints the background of a panel: nothing, a plain colour, a picture in its own
 * size or a picture stretched to the panel. The draw mode decides whether the colour or the
 * picture counts, in painting as well as in sizing and the opacity test. The picture is referred
 * to by ID and has to be loaded before the picture modes show anything; without it they draw
 * nothing and leave sizes alone.
 */
#include "qgl/PanelItem.h"

#include "RecordVersion.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {


PanelItem::~PanelItem() = default;

bool PanelItem::read(GP::Stream& stream)
{
    // A newer version is refused, while older ones are read with this same layout. The order of
    // fields must match write().
    const std::uint32_t version = stream.readU32();
    if (version > kVersion)
        return rejectRecordVersion("Invalid Panel Item resource version!");
    m_drawMode = static_cast<eDrawMode>(stream.readU32());
    m_colour = stream.readU32();
    m_picture.readRecord(stream);
    return isStreamGood(stream);
}

bool PanelItem::write(GP::Stream& stream) const
{
    stream.writeU32(kVersion);
    stream.writeU32(m_drawMode);
    stream.writeU32(m_colour);
    m_picture.writeRecord(stream);
    return isStreamGood(stream);
}

void PanelItem::draw(UIA::Picture& picture, const GP::Rect& rect, std::uint32_t frame, const GP::Rect& update) const
{
    switch (m_drawMode) {
    case eDrawColour:
        picture.fillArea(update.left, update.top, update.right - update.left, update.bottom - update.top, m_colour);
        break;
    case eDrawPicture:
        if (const UIA::Picture* source = m_picture.get()) {
            if (update == rect) {
                picture.putPicture(rect.left, rect.top, *source, frame);
            } else {
                // The part is given in the picture's own coordinates: a panel starting at 100 with
                // an update starting at 130 takes the picture from 30.
                const GP::Rect part{update.left - rect.left, update.top - rect.top, update.right - rect.left,
                                    update.bottom - rect.top};
                picture.putPicture(update.left, update.top, *source, frame, &part);
            }
        }
        break;
    case eDrawStretched:
        if (const UIA::Picture* source = m_picture.get()) {
            const std::uint32_t frames = source->getNumAnimations();
            // A frame the picture does not have falls back to frame 0, so a one-frame picture
            // serves each state.
            picture.putStretched(rect, *source, frame < frames ? frame : 0, &update);
        }
        break;
    default:
        break;
    }
}

// The top left corner stays fixed. A stretched picture sets the size only along an axis on which
// it cannot be resized.
void PanelItem::adjustSize(GP::Rect& rect) const
{
    const UIA::Picture* source = m_picture.get();
    if (source == nullptr)
        return;
    const auto frameWidth = static_cast<std::int32_t>(source->getAnimationWidth());
    const auto frameHeight = static_cast<std::int32_t>(source->getAnimationHeight());
    if (m_drawMode == eDrawPicture) {
        rect.right = rect.left + frameWidth;
        rect.bottom = rect.top + frameHeight;
    } else if (m_drawMode == eDrawStretched) {
        if (!source->isHorzResizable())
            rect.right = rect.left + frameWidth;
        if (!source->isVertResizable())
            rect.bottom = rect.top + frameHeight;
    }
}

bool PanelItem::isOpaque() const noexcept
{
    switch (m_drawMode) {
    case eDrawColour:
        // The top byte of the colour is its alpha, and 0xFF means fully covering.
        return (m_colour >> 24) == 0xFF;
    case eDrawPicture:
    case eDrawStretched:
        return m_picture.get() != nullptr && !m_picture.get()->hasAlphaChannel();
    default:
        return false;
    }
}

// Returns true when a load was started, not when merely the ID changed.
bool PanelItem::setPictureID(std::uint32_t id, PictureManager* pictures, bool flag)
{
    if (id != m_picture.getID()) {
        // A held picture is given back under its own id; without a manager to give it back to,
        // the id stays, or a later release would count down the new id's picture instead.
        if (m_picture.isLoaded() && pictures == nullptr)
            return false;
        m_picture.release(pictures);
        m_picture.setID(id);
    }
    if (pictures == nullptr || m_picture.isLoaded())
        return false;
    m_picture.alloc(pictures, flag);
    return true;
}

} // namespace OV::QGL::DETAIL
