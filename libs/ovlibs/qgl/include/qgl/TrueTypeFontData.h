#pragma once
// TrueType font data of the toolkit. FontDataManager keeps the raw "TTFd" font files by id and
// holds the process-wide FreeType library; SizedFontDataManager keeps one opened face per size key
// (pixel size << 24 | font data id), each with its cache of rendered glyphs. Both belong to a
// FontManager. Main thread only: the library handle and its count are process-wide and unlocked.

#include <array>
#include <cstdint>
#include <map>

#include "qgl/ResourceManager.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace OV::QGL::DETAIL {

// One font file in memory.
class FontData {
public:
    FontData() = default;
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;
    ~FontData() { delete[] m_bytes; }

    std::uint64_t m_byteCount = 0;
    std::uint8_t* m_bytes = nullptr;
};

// The process-wide FreeType library; null while no font data manager holds it.
extern FT_LibraryRec_* s_FTLibrary;
extern std::uint32_t s_uInitCount;

class FontDataManager : public ResourceManagerBase<ResourceEntry<FontData>> {
public:
    FontDataManager();
    ~FontDataManager() override;

    const char* getResourceType() const override { return "TTFd"; }
    // The bytes of the "TTFd" resource; an empty FontData when there is none (the face then fails
    // to open), null after a short read.
    FontData* createAndInitResource(ResourceEntry<FontData>* entry, std::uint32_t id, bool flag) const override;

    bool holdsLibrary() const noexcept { return m_holdsLibrary; }

private:
    bool m_holdsLibrary = false;
};

// One rendered glyph: FreeType's metrics and a copy of its 8-bit coverage.
struct CharBitmap {
    CharBitmap() = default;
    CharBitmap(const CharBitmap&) = delete;
    CharBitmap& operator=(const CharBitmap&) = delete;
    ~CharBitmap() { delete[] coverage; }

    std::int32_t advance = 0; // 26.6
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t pitch = 0;
    std::uint8_t* coverage = nullptr;
};

// One face at one pixel size with its glyph cache.
class SizedFontData {
public:
    explicit SizedFontData(FT_FaceRec_* face = nullptr, std::int32_t pixelSize = 0) noexcept : m_face(face), m_pixelSize(pixelSize) {}
    SizedFontData(const SizedFontData&) = delete;
    SizedFontData& operator=(const SizedFontData&) = delete;
    virtual ~SizedFontData();

    // The glyph of the character in the hinting mode, rendered on first use. A character that
    // fails to load shows as '?' (and is tried again next time); null when '?' fails too.
    CharBitmap* getCharBitmap(char32_t ch, std::uint32_t hintingMode);
    // FreeType's default kerning between the glyphs of the two characters, 26.6.
    std::int32_t getKerning(char32_t left, char32_t right) const;

    FT_FaceRec_* getFace() const noexcept { return m_face; }
    std::int32_t getPixelSize() const noexcept { return m_pixelSize; }
    // Face size metrics height, 26.6.
    std::int32_t getLineHeight26_6() const noexcept;
    std::size_t getCacheSize() const noexcept { return m_cache.size(); }

    // FreeType load flags for a hinting mode as the switch makes it effective.
    static std::int32_t loadFlagsFor(std::uint32_t effectiveMode) noexcept;
    // The cache key: the mode in the upper half of 64 bits, so no code point of one mode meets a
    // code point of another.
    static std::uint64_t cacheKey(char32_t ch, std::uint32_t mode) noexcept
    {
        return (std::uint64_t(mode) << 32) | std::uint32_t(ch);
    }

private:
    // The cache entries of ASCII in the four hinting modes, found without the map: text is
    // mostly ASCII and drawing looks every glyph up twice (advance and bitmap).
    struct FastSlot {
        CharBitmap* bitmap = nullptr;
        bool cached = false;
    };
    static constexpr std::uint32_t kFastChars = 128;
    static constexpr std::uint32_t kFastModes = 4;

    void remember(std::uint64_t key, char32_t ch, std::uint32_t mode, CharBitmap* bitmap);

    FT_FaceRec_* m_face;
    std::int32_t m_pixelSize;
    std::map<std::uint64_t, CharBitmap*> m_cache;
    std::array<std::array<FastSlot, kFastChars>, kFastModes> m_fast{};
};

class SizedFontDataManager : public ResourceManagerBase<ResourceEntry<SizedFontData>> {
public:
    explicit SizedFontDataManager(FontDataManager* fontData) noexcept : m_fontDataManager(fontData) {}
    ~SizedFontDataManager() override = default;

    // Also releases the font data when the size data goes.
    bool releaseResource(std::uint32_t key) override;
    // Opens the face of the key's font data at the key's pixel size.
    SizedFontData* createAndInitResource(ResourceEntry<SizedFontData>* entry, std::uint32_t key,
                                         bool flag) const override;
    const char* getResourceType() const override { return "TTFs"; }

    FontDataManager* getFontDataManager() const noexcept { return m_fontDataManager; }

private:
    FontDataManager* m_fontDataManager;
};

} // namespace OV::QGL::DETAIL
