#pragma once
// OV::QGL::Lib: start-up and shut-down of the UI toolkit. There are no forms or controls to set
// up yet; init and deInit only track whether the toolkit is up. Main thread.

namespace OV::QGL {

class Lib {
public:
    Lib() = delete;

    static bool init() noexcept;
    static void deInit() noexcept;
    static bool isInitialized() noexcept;
    // Pictures are composed with the standard (straight alpha) mode.
    static bool isSetUseLegacyAlphaCompositing() noexcept { return false; }
};

} // namespace OV::QGL
