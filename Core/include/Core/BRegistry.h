#pragma once
// BRegistry: the sampler's names for its preferences: the text put in front of every option key
// and the application's registry key, both set by the application module before the options are
// loaded. Plain process-wide buffers, written on the main thread during start-up, read after.

#include <atomic>
#include <cstddef>

class BRegistry {
public:
    BRegistry() = delete;

    static constexpr std::size_t kBufferSize = 256;

    // Zero-terminated; the prefix is empty in the application, so stored keys are the bare names.
    static inline char regValNamePrefix[kBufferSize]{};
    // "Tessora Application"; the domain is "com.orvane." followed by it.
    static inline char defaultRegKey[kBufferSize]{};

    // Copies text into a buffer of kBufferSize bytes, cut to fit and terminated; null gives "".
    static void SetText(char (&buffer)[kBufferSize], const char* text);
    // Switches the preferences facade back to defaultRegKey (after a library changed it).
    static void ChangeRegKeyToDefault();

    // [any thread] Asks the user to confirm a change of the system-wide preferences; true once
    // confirmed in this run, without asking again. The box travels to the GUI thread when
    // called elsewhere (BMessage).
    static bool RequestElevationMessage();
    // Set by the first confirmation of the run, never cleared.
    static inline std::atomic<bool> didElevateRights{false};
};
