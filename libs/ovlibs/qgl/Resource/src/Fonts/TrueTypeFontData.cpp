/*
 * Turns font files stored as module resources into glyph bitmaps, kerning and line heights through
 * FreeType. The managers share one library handle, counted so that the first opens it and the last
 * closes it. A FontData holds the bytes of one file, and a SizedFontData holds a face opened over
 * those bytes at one pixel size. Drawing code asks the SizedFontData for bitmaps, which it renders
 * on first use and caches until it is destroyed.
 */
#include "qgl/TrueTypeFontData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Fonts/FontSwitch.h"
#include "gp/IStorage.h"
#include "uia/AppModule.h"

namespace OV::QGL::DETAIL {

FT_LibraryRec_* s_FTLibrary = nullptr;
std::uint32_t s_uInitCount = 0;

FontDataManager::FontDataManager()
{
    // A failed init returns before the count goes up and before m_holdsLibrary is set, so the
    // count covers just the managers whose destructor will lower it again.
    if (s_uInitCount == 0 && s_FTLibrary == nullptr) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return;
        s_FTLibrary = library;
    }
    ++s_uInitCount;
    m_holdsLibrary = true;
}

FontDataManager::~FontDataManager()
{
    // The font files go before the library they were opened with.
    if (m_initialized)
        deInit();
    clearEntries();
    if (!m_holdsLibrary)
        return;
    if (--s_uInitCount == 0) {
        FT_Done_FreeType(s_FTLibrary);
        s_FTLibrary = nullptr;
    }
}

// A missing module, resource or storage, or an empty file, gives a FontData into which nothing was
// loaded. A negative length, a failed allocation or a short read gives nullptr instead.
FontData* FontDataManager::createAndInitResource(ResourceEntry<FontData>*, std::uint32_t id, bool) const
{
    auto data = std::make_unique<FontData>();
    if (UIA::AppModule::getCurrentModule() == nullptr)
        return data.release();
    std::unique_ptr<GP::Stream> stream(UIA::AppModule::getResource(id, "TTFd", GP::Endian::eLittleEndian));
    if (!stream || stream->getStorage() == nullptr)
        return data.release();
    GP::IStorage& storage = *stream->getStorage();
    // The length is the position after seeking to the end; without the seek back, the read below
    // would start there and find nothing.
    storage.seek64(0, GP::IStorage::eSeekEnd);
    const std::int64_t length = storage.getPos64();
    storage.seek64(0, GP::IStorage::eSeekBegin);
    if (length <= 0)
        return length == 0 ? data.release() : nullptr;
    data->m_bytes = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)];
    if (data->m_bytes == nullptr)
        return nullptr;
    data->m_byteCount = static_cast<std::uint64_t>(length);
    if (storage.read(data->m_bytes, static_cast<std::size_t>(length)) != static_cast<std::size_t>(length))
        return nullptr;
    return data.release();
}

SizedFontData::~SizedFontData()
{
    // m_cache owns the bitmaps, while m_fast merely repeats some of its pointers and must not
    // delete them. A '?' standing in for another character is not stored under that character's
    // key, so no bitmap is deleted twice.
    for (auto& [key, bitmap] : m_cache)
        delete bitmap;
    m_cache.clear();
    if (m_face != nullptr)
        FT_Done_Face(m_face);
}

// FT_LOAD_RENDER is in each result because makeBitmap needs pixels, not an outline. Mode 1 keeps
// the auto-hinter out, 2 forces it, 3 leaves the choice to FreeType, and 0 or an unknown mode
// loads unhinted.
std::int32_t SizedFontData::loadFlagsFor(std::uint32_t effectiveMode) noexcept
{
    switch (effectiveMode) {
    case 1:
        return FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
    case 2:
        return FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT;
    case 3:
        return FT_LOAD_RENDER;
    default:
        return FT_LOAD_RENDER | FT_LOAD_NO_HINTING;
    }
}

namespace {

// The glyph slot's bitmap as 8-bit coverage rows of `pitch` bytes. Gray bitmaps are copied (an
// upward pitch turned downward), one-bit ones widened to 0 and 255; other pixel modes (colour
// glyphs, sub-pixel rows) have no coverage here and draw nothing.
CharBitmap* makeBitmap(const FT_GlyphSlot slot)
{
    auto bitmap = std::make_unique<CharBitmap>();
    // FreeType gives the advance in 1/64 pixel, so 640 means 10 pixels; top and left are whole
    // pixels.
    bitmap->advance = static_cast<std::int32_t>(slot->advance.x);
    bitmap->top = slot->bitmap_top;
    bitmap->left = slot->bitmap_left;
    const FT_Bitmap& source = slot->bitmap;
    const std::int32_t rows = static_cast<std::int32_t>(source.rows);
    const std::int32_t width = static_cast<std::int32_t>(source.width);
    const std::int32_t sourcePitch = source.pitch < 0 ? -source.pitch : source.pitch;
    const bool gray = source.pixel_mode == FT_PIXEL_MODE_GRAY && width <= sourcePitch;
    // A one-bit row needs its width rounded up to bytes: 10 pixels take (10 + 7) / 8 = 2.
    const bool mono = source.pixel_mode == FT_PIXEL_MODE_MONO && (width + 7) / 8 <= sourcePitch;
    // A space ends here: it has no pixels, yet its advance must still reach the caller.
    if (rows <= 0 || width <= 0 || source.buffer == nullptr || (!gray && !mono))
        return bitmap.release();
    // Gray rows keep the source's padding so that one memcpy moves a whole row; widened one-bit
    // rows need a byte per pixel and no padding.
    const std::int32_t pitch = gray ? sourcePitch : width;
    bitmap->coverage = new std::uint8_t[std::size_t(rows) * std::size_t(pitch)];
    bitmap->width = width;
    bitmap->rows = rows;
    bitmap->pitch = pitch;
    for (std::int32_t r = 0; r < rows; ++r) {
        // With an upward pitch and 3 rows, output row 0 reads source row 2.
        const std::int32_t sourceRow = source.pitch < 0 ? rows - 1 - r : r;
        const std::uint8_t* in = source.buffer + std::size_t(sourceRow) * std::size_t(sourcePitch);
        std::uint8_t* out = bitmap->coverage + std::size_t(r) * std::size_t(pitch);
        if (gray) {
            std::memcpy(out, in, std::size_t(pitch));
            // Stretches shorter gray scales to 0..255: with 16 grays, 7 becomes 7 * 255 / 15 = 119
            // and 15 becomes 255.
            if (source.num_grays != 256 && source.num_grays > 1)
                for (std::int32_t c = 0; c < width; ++c)
                    out[c] = std::uint8_t(std::min(255, out[c] * 255 / (source.num_grays - 1)));
        } else {
            // The leftmost pixel is the highest bit: column 10 reads byte 1 with mask 0x20.
            for (std::int32_t c = 0; c < width; ++c)
                out[c] = (in[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
        }
    }
    return bitmap.release();
}

} // namespace

void SizedFontData::remember(std::uint64_t key, char32_t ch, std::uint32_t mode, CharBitmap* bitmap)
{
    m_cache.emplace(key, bitmap);
    // The flag tells a remembered null from a slot not yet filled, so the bitmap pointer alone
    // must not be used as the test.
    if (ch < kFastChars && mode < kFastModes)
        m_fast[mode][ch] = {bitmap, true};
}

CharBitmap* SizedFontData::getCharBitmap(char32_t ch, std::uint32_t hintingMode)
{
    if (ch < kFastChars && hintingMode < kFastModes) {
        const FastSlot& slot = m_fast[hintingMode][ch];
        if (slot.cached)
            return slot.bitmap;
    }
    const std::uint32_t effective = fontHintingAndKerningEnabled() ? hintingMode : 0;
    const std::uint64_t key = cacheKey(ch, hintingMode);
    auto found = m_cache.find(key);
    if (found != m_cache.end())
        return found->second;
    if (m_face != nullptr && FT_Load_Char(m_face, ch, loadFlagsFor(effective)) == 0) {
        CharBitmap* bitmap = makeBitmap(m_face->glyph);
        remember(key, ch, hintingMode, bitmap);
        return bitmap;
    }
    // A failed load falls back to '?'. The recursion is one level deep, since a failing '?' is
    // remembered as null below.
    if (ch != U'?')
        return getCharBitmap(U'?', effective);
    remember(key, ch, hintingMode, nullptr);
    return nullptr;
}

std::int32_t SizedFontData::getKerning(char32_t left, char32_t right) const
{
    if (m_face == nullptr)
        return 0;
    FT_Vector delta{0, 0};
    if (FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, left), FT_Get_Char_Index(m_face, right), FT_KERNING_DEFAULT,
                       &delta) != 0)
        return 0;
    // In 1/64 pixel like the advance: -64 draws the pair one pixel closer.
    return static_cast<std::int32_t>(delta.x);
}

std::int32_t SizedFontData::getLineHeight26_6() const noexcept
{
    if (m_face == nullptr || m_face->size == nullptr)
        return 0;
    return static_cast<std::int32_t>(m_face->size->metrics.height);
}

// Returns false while other references remain, and true once the last one is gone or when the key
// has no entry.
bool SizedFontDataManager::releaseResource(std::uint32_t key)
{
    ResourceEntry<SizedFontData>* entry = findEntry(key);
    if (entry == nullptr)
        return true;
    if (entry->m_refCount > 1) {
        --entry->m_refCount;
        return false;
    }
    entry->m_refCount = 0;
    // The face reads from the font file's bytes without a copy of its own, so it must go before
    // the reference to those bytes is released.
    entry->deleteResource();
    if (m_fontDataManager != nullptr)
        m_fontDataManager->releaseResource(key & 0xFFFFFFu);
    return true;
}

SizedFontData* SizedFontDataManager::createAndInitResource(ResourceEntry<SizedFontData>*, std::uint32_t key,
                                                           bool) const
{
    if (m_fontDataManager == nullptr)
        return nullptr;
    // The key packs the pixel size above a 24-bit font id: 0x10000005 is font 5 at 16 pixels.
    const std::uint32_t dataID = key & 0xFFFFFFu;
    FontData* data = m_fontDataManager->allocResource(dataID, false);
    if (data == nullptr)
        return nullptr;
    FT_Face face = nullptr;
    FT_Error error = s_FTLibrary == nullptr ? FT_Err_Invalid_Library_Handle : 0;
    if (error == 0)
        error = FT_New_Memory_Face(s_FTLibrary, data->m_bytes, static_cast<FT_Long>(data->m_byteCount), 0, &face);
    // Characters arrive as Unicode code points, so a face without a Unicode charmap is refused.
    if (error == 0)
        error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // A height of 0 tells FreeType to use the width for both.
    if (error == 0)
        error = FT_Set_Pixel_Sizes(face, key >> 24, 0);
    if (error != 0) {
        if (face != nullptr)
            FT_Done_Face(face);
        // Gives back the reference taken by allocResource, since no SizedFontData will exist to
        // account for it.
        m_fontDataManager->releaseResource(dataID);
        return nullptr;
    }
    return new SizedFontData(face, static_cast<std::int32_t>(key >> 24));
}

} // namespace OV::QGL::DETAIL
