#pragma once
// FileInfoData: what the sound database learns about one instrument file: the generation of its
// patch header and the header's bytes. A plain value, one thread at a time.

#include <cstddef>
#include <cstdint>

class BFileName;

class FileInfoData {
public:
    static constexpr std::size_t kHeaderSize = 222;

    // The largest patch header; shorter generations fill its front.
    struct HDR {
        std::uint8_t bytes[kHeaderSize];
    };

    // Zero-fills header, then reads the file's patch header into it; false when no header could
    // be read.
    bool ReadHeaderAndInfo(const BFileName& path, HDR& header);

    // 0 while unknown, else 1 to 4.
    int GetHeaderVersion() const noexcept { return m_headerVersion; }

private:
    int m_headerVersion = 0;
};
