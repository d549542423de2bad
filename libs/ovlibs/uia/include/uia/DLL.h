#pragma once
// DLL: run-time loading of shared libraries and lookup of their symbols (dlopen with lazy binding).
// A library that cannot be loaded gives a null handle and no message; a missing symbol gives null;
// the caller decides what that means (the JACK driver then offers no devices). Callable on any
// thread; not for the audio thread (the loader takes its own locks).

#include <string>

namespace OV::UIA {

class DLL {
public:
    using Handle = void*;

    // Loads the library by name or path (a bare soname is searched the system's way); null on failure.
    // keepUntilExit: unload only drops the handle and the code stays mapped, for libraries whose
    // start-up allocates on every load and never frees it.
    static Handle load(const std::string& path, bool keepUntilExit = false);
    // The address of the named symbol in the library, or null (also for a null handle).
    static void* getProcAddress(Handle library, const char* symbolName);
    // Releases the library; returns the platform's result (0 on success, non-zero for a null handle).
    static int unload(Handle library);
};

} // namespace OV::UIA
