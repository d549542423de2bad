#pragma once
// OV::QGL::Lib: start-up and shut-down of the UI toolkit. init prepares the region pool and
// registers the toolkit's control classes; deInit empties the registries. Also the few helpers
// every toolkit record reader shares. Main thread.

#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace OV::QGL {

class Lib {
public:
    Lib() = delete;

    // A second init without deInit is an assertion failure.
    static bool init();
    static void deInit();
    static bool isInitialized() noexcept { return s_bInitialized; }
    // Every picture the toolkit creates or takes over gets this compositing mode.
    static bool isSetUseLegacyAlphaCompositing() noexcept { return s_useLegacyAlphaCompositing; }

    // Whether the stream has a storage in a state that is neither closed nor failed.
    static bool isStreamGood(const OV::GP::Stream& stream) noexcept;
    // A coordinate or size read from a record, held within +-2^24 so that the sums, differences
    // and doublings of layout and drawing stay inside int (a damaged record may hold anything).
    static constexpr std::int32_t kMaxRecordCoordinate = 1 << 24;
    static constexpr std::int32_t recordCoordinate(std::int32_t v) noexcept
    {
        return v < -kMaxRecordCoordinate ? -kMaxRecordCoordinate : (v > kMaxRecordCoordinate ? kMaxRecordCoordinate : v);
    }
    // A record above its reader's ceiling: the reader returns false after this. Each distinct
    // message is logged once between init and deInit, so a damaged resource read again and again
    // does not flood the log.
    static void reportInvalidVersion(const char* message);

    static inline bool s_bInitialized = false;
    static inline bool s_useLegacyAlphaCompositing = true;
    static inline bool s_fontHintingAndKerningEnabled = false;
};

} // namespace OV::QGL
