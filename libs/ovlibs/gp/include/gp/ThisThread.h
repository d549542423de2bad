#pragma once
// Small portable helpers for the calling thread (ov::this_thread) and for any thread's scheduling
// (ov::thread). Stateless.

#include "gp/CharSequence.h"
#include "platform/Thread.h"

#include <cstdint>

namespace ov::this_thread {

// Names the calling thread. Linux keeps 15 bytes: a longer name is shortened on a character
// boundary. Throws std::invalid_argument("Thread name is too long.") only when the system still
// refuses the shortened name.
void set_name(OV::GP::CharSequence<char> name);
platform::ThreadId native_handle() noexcept;

} // namespace ov::this_thread

namespace ov::thread {

// Standard priority with importance 1: the lowest of the time-sharing levels.
void set_low_priority(platform::ThreadId thread);
// Time-sharing policy back to its default, then the importance as a nice value
// (nice = 11 - importance, clamped to -20..19). The importance step needs the thread's own id, so
// it applies only to the calling thread; for another thread it is refused with ESRCH. Each refusal
// writes "Could not set thread priority! error: <errno>" to standard error; the second step runs
// even when the first failed.
void set_standard_priority(platform::ThreadId thread, std::int32_t importance);

} // namespace ov::thread
