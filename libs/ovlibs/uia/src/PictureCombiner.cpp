/*
 * Each of these Picture members wraps the destination, *this, in a PictureCombiner that lives only
 * for the call and passes its arguments on unchanged. They return nothing, so a caller gets no
 * result to check.
 */
#include "uia/PictureCombiner.h"

namespace OV::UIA {

// Explicit instantiation emits this specialisation's member code in this unit, where other units
// can link to it.
template class PictureCombiner<PictureCombinerFunctors::CopySource>;

void Picture::copyArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                       std::int32_t sx, std::int32_t sy) noexcept
{
    PictureCombiner<PictureCombinerFunctors::CopySource> combiner(*this);
    combiner.combine(x, y, width, height, source, sx, sy);
}

void Picture::putPicture(std::int32_t x, std::int32_t y, const Picture& source, std::uint32_t frame,
                         const GP::Rect* sourceRect)
{
    PictureCombiner<PictureCombinerFunctors::CopySource> combiner(*this);
    combiner.combineApplySourceAnimations(x, y, source, frame, sourceRect);
}

void Picture::putStretched(const GP::Rect& target, const Picture& source, std::uint32_t frame, const GP::Rect* clip)
{
    PictureCombiner<PictureCombinerFunctors::CopySource> combiner(*this);
    combiner.combineStretchedApplySourceAnimation(target, source, frame, clip);
}

} // namespace OV::UIA
