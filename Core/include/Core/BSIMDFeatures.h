#pragma once
// BSIMDFeatures: which vector instruction sets the processor offers, as read once from the
// platform library's processor probe. The flags stay false until Check runs.
//
// Threads: the application's init calls Check once on the main thread, before any worker thread
// starts; afterwards every thread (audio included) only reads the flags.

class BSIMDFeatures {
public:
    // Takes the SSE and SSE2 bits of OV::GP::SystemInfo::s_eSIMDSupport, each on its own.
    static void Check();

    static inline bool ssePresent = false;
    static inline bool sse2Present = false;
};
