#pragma once
// OV::XML::Lib: start-up and shut-down of the XML layer (the Xerces platform utilities). The
// application module calls init once at start-up, before any document exists, and deInit at
// shut-down after the last document is gone; main thread.

namespace OV::XML {

class Lib {
public:
    Lib() = delete;

    // A second init without deInit is an assertion failure. Always true.
    static bool init();
    static void deInit();
    static bool isInitialized() noexcept;
};

} // namespace OV::XML
