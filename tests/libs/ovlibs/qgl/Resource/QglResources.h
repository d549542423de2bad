#pragma once
// Test resources of the toolkit: records written with the toolkit's own writers (or raw words),
// pictures encoded as TGA, and the DejaVu Sans file as "TTFd", entered into the process-wide
// resource map under (type, id). The map keeps pointers, so the fixture owns the bytes; it clears
// the map when it goes. A current application module exists while the fixture lives.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gp/MemoryStream.h"
#include "uia/AppModule.h"
#include "uia/Picture.h"
#include "uia/ResourceContainer.h"

namespace qgltest {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using Bytes = std::vector<std::uint8_t>;

// Everything a writer puts into a little-endian memory stream.
inline Bytes written(const std::function<void(OV::GP::Stream&)>& write)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 256);
    write(out);
    const auto size = static_cast<std::size_t>(out.getMemoryStorage().getPos64());
    const std::uint8_t* data = out.getMemoryStorage().getData();
    return Bytes(data, data + size);
}

// A read-only little-endian stream over bytes the caller keeps.
class InStream : public OV::GP::MemoryStream {
public:
    explicit InStream(Bytes& bytes) { init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()); }
};

inline Bytes fileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture of the given size with every pixel from the function.
inline Bytes tgaPicture(int width, int height, const std::function<std::uint32_t(int, int)>& pixel)
{
    OV::UIA::Picture picture;
    picture.setSize(width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *picture.pixelAddress(x, y) = pixel(x, y); // stored as given, not blended
    return written([&](OV::GP::Stream& s) { picture.writeTGA(s, 0); });
}

class TestModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

class Resources {
public:
    Resources() { OV::UIA::ResourceFacade::clearResourceMap(); }
    ~Resources() { OV::UIA::ResourceFacade::clearResourceMap(); }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    void add(const char* type, std::uint32_t id, Bytes bytes)
    {
        m_bytes.push_back(std::move(bytes));
        const Bytes& kept = m_bytes.back();
        ASSERT_TRUE(OV::UIA::ResourceFacade::g_theResourceMap.addResource(OV::UIA::resourceTypeCode(type), id,
                                                                            kept.data(), kept.size()));
    }
    void addWritten(const char* type, std::uint32_t id, const std::function<void(OV::GP::Stream&)>& write)
    {
        add(type, id, written(write));
    }
    void addDejaVu(std::uint32_t id)
    {
        Bytes font = fileBytes(kDejaVuSans);
        ASSERT_FALSE(font.empty()) << kDejaVuSans;
        add("TTFd", id, std::move(font));
    }

private:
    TestModule m_module;
    std::deque<Bytes> m_bytes;
};

} // namespace qgltest
