/*
 * Constructing the struct reads the font file, serialises a font description in memory and
 * registers both byte blocks in a resource map it has just emptied, so build it before any
 * resource a benchmark adds itself.
 */
#pragma once
// The toolkit benchmarks' font: DejaVu Sans (fonts-dejavu-core) as TrueType resource 1, and a
// 12-pixel black font record over it as font resource 2, in the process-wide resource map.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "gp/MemoryStream.h"
#include "qgl/Font.h"
#include "uia/ResourceContainer.h"

namespace tessora::bench {

struct QglBenchFont {
    QglBenchFont()
    {
        // A file that cannot be opened throws nothing here: the iterators yield no bytes and file
        // stays empty.
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        OV::QGL::Font font;
        font.setMode(OV::QGL::Font::eModeTrueType);
        // The 1 must match the ID given to the TTFd resource below, which is how the record refers
        // to its typeface.
        font.setFontResourceID(1, 0);
        font.setFontHeight(12);
        font.setTextColour(0xFF000000u);
        OV::GP::MemoryStream out;
        out.init(OV::GP::IStorage::eAccessReadWrite, 0, 256);
        font.write(out);
        // The write position after font.write serves as the record's length.
        const auto size = std::size_t(out.getMemoryStorage().getPos64());
        const std::uint8_t* data = out.getMemoryStorage().getData();
        // Copied out because out, a local, ends with the constructor.
        record.assign(data, data + size);
        // Drops whatever was registered earlier in the process, including an earlier instance's
        // entries.
        OV::UIA::ResourceFacade::clearResourceMap();
        auto& map = OV::UIA::ResourceFacade::g_theResourceMap;
        map.addResource(OV::UIA::resourceTypeCode("TTFd"), 1, file.data(), file.size());
        map.addResource(OV::UIA::resourceTypeCode("FNT "), 2, record.data(), record.size());
    }
    QglBenchFont(const QglBenchFont&) = delete;
    QglBenchFont& operator=(const QglBenchFont&) = delete;

    // Must equal the ID the FNT record is added under.
    static constexpr std::uint32_t kFontID = 2;
    std::vector<char> file;
    std::vector<std::uint8_t> record;
};

} // namespace tessora::bench
