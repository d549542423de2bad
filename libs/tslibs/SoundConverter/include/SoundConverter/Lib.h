#pragma once
// OV::SOUNDCONVERTER::Lib: start-up and shut-down of the metadata converter. The conversions of
// this library need no set-up so far; init and deInit only track whether the library is up, for
// the callers that must run between them. Main thread, at start-up and shut-down.

namespace OV::SOUNDCONVERTER {

class Lib {
public:
    Lib() = delete;

    static void init() noexcept;
    static void deInit() noexcept;
    static bool isInitialized() noexcept;
};

} // namespace OV::SOUNDCONVERTER
