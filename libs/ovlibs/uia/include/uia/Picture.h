#pragma once
// Picture: the 32-bit drawing surface of the user interface. Pixels are 0xAARRGGBB words (bytes
// blue, green, red, alpha in memory), rows top to bottom without padding. Coordinates of every
// primitive are relative to the origin; primitives ending in UC write exactly where they are told
// and trust the caller, the others clip. Two compositing modes: legacy (the toolkit's old rules,
// result alpha 0) and standard (straight, not premultiplied, alpha over-composition). No
// primitive allocates. A picture is used by one thread at a time (the main thread in the UI).
//
// PictureProperties: how a bitmap resource is laid out (alpha, animation frames, nine-patch
// borders); the stream record and the file readers live in PictureFiles*.cpp.

#include <cstdint>
#include <vector>

#include "gp/Point.h"
#include "gp/Region.h"

namespace OV::GP {
class Stream;
}

namespace OV::UIA {

template <class Functor>
class PictureCombiner;

class PictureProperties {
public:
    // Any stored value other than eVertical is treated as horizontal.
    enum eOrientation : std::uint32_t { eVertical = 1, eHorizontal = 2 };
    enum : std::uint32_t { kVertResizable = 0x1, kHorzResizable = 0x2 };

    PictureProperties() = default;
    virtual ~PictureProperties();

    // Every setter stores its value and then calls propertiesChanged().
    virtual void setAlphaChannel(bool alpha);
    virtual void setHorizontalAnimation(bool horizontal);
    virtual void setAnimationOrientation(eOrientation orientation);
    virtual void setNumAnimations(std::uint32_t count);
    virtual void setVertResizable(bool resizable);
    virtual void setHorzResizable(bool resizable);
    virtual void setFixedTop(std::int32_t pixels);
    virtual void setFixedBottom(std::int32_t pixels);
    virtual void setFixedLeft(std::int32_t pixels);
    virtual void setFixedRight(std::int32_t pixels);
    // The 33-byte version-1 record; read stores the fields without the setters and calls
    // propertiesChanged() once.
    virtual bool read(GP::Stream& stream);
    virtual bool write(GP::Stream& stream) const;
    // Hook for owners that derive state from the properties; does nothing here.
    virtual void propertiesChanged();

    bool hasAlphaChannel() const noexcept { return m_alphaChannel; }
    eOrientation getAnimationOrientation() const noexcept { return m_orientation; }
    bool isHorizontalAnimation() const noexcept { return m_orientation != eVertical; }
    std::uint32_t getNumAnimations() const noexcept { return m_numAnimations; }
    std::uint32_t getResizeFlags() const noexcept { return m_resizeFlags; }
    bool isVertResizable() const noexcept { return (m_resizeFlags & kVertResizable) != 0; }
    bool isHorzResizable() const noexcept { return (m_resizeFlags & kHorzResizable) != 0; }
    std::int32_t getFixedTop() const noexcept { return m_fixedTop; }
    std::int32_t getFixedBottom() const noexcept { return m_fixedBottom; }
    std::int32_t getFixedLeft() const noexcept { return m_fixedLeft; }
    std::int32_t getFixedRight() const noexcept { return m_fixedRight; }

protected:
    bool m_alphaChannel = false;
    eOrientation m_orientation = eVertical;
    std::uint32_t m_numAnimations = 0; // 0 and 1 both mean one frame
    std::uint32_t m_resizeFlags = 0;
    std::int32_t m_fixedTop = 0;
    std::int32_t m_fixedBottom = 0;
    std::int32_t m_fixedLeft = 0;
    std::int32_t m_fixedRight = 0;
};

class Picture : public PictureProperties {
public:
    // Largest pixel buffer reallocData hands out. Sizes are checked in 64 bits against it, so a
    // file header claiming a huge image cannot wrap the byte count into a small buffer.
    static constexpr std::uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;

    Picture() = default;
    ~Picture() override;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // True when width x height pixels fit under kMaxPixelBytes (negative sizes never fit).
    static bool pixelBytesFit(std::int64_t width, std::int64_t height) noexcept;

    // On success: size set, origin (0, 0), clipping off, clip = whole picture; contents
    // undefined. On failure nothing changes.
    bool setSize(std::int32_t width, std::int32_t height, bool force = false);
    // The buffer never shrinks unless force is set; false when no buffer results or the size is
    // negative or above kMaxPixelBytes.
    virtual bool reallocData(std::int32_t width, std::int32_t height, bool force);

    std::int32_t getWidth() const noexcept { return m_width; }
    std::int32_t getHeight() const noexcept { return m_height; }
    std::uint32_t* getData() noexcept { return m_data; }
    const std::uint32_t* getData() const noexcept { return m_data; }
    std::uint32_t getBufferCapacity() const noexcept { return m_capacity; }
    std::uint32_t getDataOffset() const noexcept { return m_dataOffset; }
    // Address of the origin-relative pixel (x, y); no bounds test.
    std::uint32_t* pixelAddress(std::int32_t x, std::int32_t y) noexcept
    {
        return m_data + (std::int64_t(y) + m_originY) * m_width + (std::int64_t(x) + m_originX);
    }
    const std::uint32_t* pixelAddress(std::int32_t x, std::int32_t y) const noexcept
    {
        return m_data + (std::int64_t(y) + m_originY) * m_width + (std::int64_t(x) + m_originX);
    }

    // Size of one animation frame.
    std::uint32_t getAnimationWidth() const noexcept;
    std::uint32_t getAnimationHeight() const noexcept;

    void setClipRect(const GP::Rect& rect) noexcept;
    void resetClipRect() noexcept;
    void setOrigin(GP::Point origin) noexcept;
    bool isClipping() const noexcept { return m_clipping; }
    GP::Rect getClipRect() const noexcept { return m_clip; }
    GP::Point getOrigin() const noexcept { return {m_originX, m_originY}; }
    // Where clipped lines may draw: the clip rectangle with clipping on, else the picture area
    // relative to the origin.
    GP::Rect drawableArea() const noexcept;

    void setUseLegacyAlphaCompositing(bool legacy) noexcept { m_legacyCompositing = legacy; }
    bool getUseLegacyAlphaCompositing() const noexcept { return m_legacyCompositing; }

    // Masks per animation frame; a set bit hides that nine-patch part (bits in PictureCombiner.h).
    std::vector<std::uint32_t>& getPartMasks() noexcept { return m_partMasks; }
    const std::vector<std::uint32_t>& getPartMasks() const noexcept { return m_partMasks; }

    // Every pixel of the buffer, ignoring origin, clip and alpha.
    void clear(std::uint32_t colour) noexcept;
    void setPixelUC(std::int32_t x, std::int32_t y, std::uint32_t colour) noexcept;
    // Runs rightwards / downwards from (x, y); a length of 0 or less draws nothing.
    void drawLineH(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept;
    void drawLineHUC(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept;
    void drawLineV(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept;
    void drawLineVUC(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept;
    // The end point (x1, y1) is not drawn.
    void drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) noexcept;
    void drawLineUC(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint32_t colour) noexcept;
    void drawLineAA(float x0, float y0, float x1, float y1, std::uint32_t colour) noexcept;
    void drawRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::uint32_t colour) noexcept;
    void fillArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t colour) noexcept;
    void fillAreaUC(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    std::uint32_t colour) noexcept;
    // XOR of each word with 0x00FFFFFF.
    void invertArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept;
    // Only the destination is clipped; (sx, sy) is origin-relative in the source and the caller
    // keeps the source area inside the source picture.
    void copyArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                  std::int32_t sx, std::int32_t sy) noexcept;
    void copyAreaUC(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                    std::int32_t sx, std::int32_t sy) noexcept;

    // One animation frame of the source at (x, y), or a sub-rectangle of that frame.
    void putPicture(std::int32_t x, std::int32_t y, const Picture& source, std::uint32_t frame,
                    const GP::Rect* sourceRect = nullptr);
    // One frame into the target rectangle, as a nine-patch when the source is resizable; the
    // optional clip restricts drawing to a part of the target. The clip state is restored.
    void putStretched(const GP::Rect& target, const Picture& source, std::uint32_t frame,
                      const GP::Rect* clip = nullptr);

    // File readers and the writer (PictureFiles*.cpp). The orientation is accepted and unused;
    // detectAlpha lets the reader decide the alpha-channel flag from the data. Readers never
    // throw; a failed read may leave the picture resized with undefined content.
    bool readDetect(GP::Stream& stream, std::int32_t orientation, bool detectAlpha);
    bool readPNG(GP::Stream& stream, std::int32_t orientation, bool detectAlpha);
    bool readJPG(GP::Stream& stream, std::int32_t orientation, bool detectAlpha);
    bool readTGA(GP::Stream& stream, std::int32_t orientation, bool detectAlpha);
    // Returns the bytes written: 18 + width x 4 x height.
    std::uint32_t writeTGA(GP::Stream& stream, std::int32_t orientation) const;

private:
    template <class Functor>
    friend class PictureCombiner;

    std::uint8_t* m_buffer = nullptr;
    std::uint32_t* m_data = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_dataOffset = 0;
    bool m_legacyCompositing = false;
    bool m_clipping = false;
    GP::Rect m_clip;
    std::int32_t m_originX = 0;
    std::int32_t m_originY = 0;
    std::vector<std::uint32_t> m_partMasks;
};

namespace PictureSCALAR {
// Translucent fill of height rows of width pixels; stride in pixels between row starts.
void fillAreaTransparent(std::uint32_t* first, std::uint32_t colour, int width, int height, int stride,
                         bool legacy) noexcept;
} // namespace PictureSCALAR

namespace PICTURE_DETAIL {
// Steps the line exactly like drawLineUC and draws only the pixels inside the picture's stored
// clip rectangle, stopping once the stepping passes (stopX, stopY) in an axis that is tested.
// clipLeft and clipTop are kept for the call's shape and not used.
void drawLineBresenham(Picture& picture, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::uint32_t colour, std::int32_t clipLeft, std::int32_t clipTop, std::int32_t stopX,
                       std::int32_t stopY, bool testStopX, bool testStopY) noexcept;

// Straight-alpha over-composition of count source pixels over the destination, in place; each
// pixel comes out as the single-pixel standard rule gives it.
void alphaOver(const std::uint32_t* source, std::uint32_t* destination, int count) noexcept;

// The vector level of alphaOver; the best the processor offers is chosen at start-up. Tests and
// benchmarks compare the levels; false when the processor lacks the level.
enum class eBlendKernel { eBest, eScalar, eSSE2, eAVX2 };
bool selectBlendKernel(eBlendKernel kernel) noexcept;
} // namespace PICTURE_DETAIL

} // namespace OV::UIA
