#pragma once
// BTSDExport: the export of instruments as sound files. The export itself is not built
// yet; staticInit and staticDeInit only track whether its file type is registered, so the
// start-up and shut-down order is kept. Main thread, at start-up and shut-down.

class BTSDExport {
public:
    BTSDExport() = delete;

    static void staticInit() noexcept { s_registered = true; }
    static void staticDeInit() noexcept { s_registered = false; }
    static bool IsRegistered() noexcept { return s_registered; }

private:
    static inline bool s_registered = false;
};
