/*
 * Names the calling thread and sets thread priorities through the platform's policy layer. A
 * refused name throws, while a refused priority is only printed to the error stream.
 */
#include "gp/ThisThread.h"

#include "platform/ThreadPolicy.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <stdexcept>

namespace ov::this_thread {

void set_name(OV::GP::CharSequence<char> name)
{
    if (!platform::ThreadPolicy::setCurrentThreadName(name.view()))
        throw std::invalid_argument("Thread name is too long.");
}

platform::ThreadId native_handle() noexcept
{
    return platform::currentThreadId();
}

} // namespace ov::this_thread

namespace ov::thread {

namespace {

void reportFailure(int error)
{
    std::cerr << "Could not set thread priority! error: " << error << std::endl;
}

} // namespace

void set_low_priority(platform::ThreadId thread)
{
    set_standard_priority(thread, 1);
}

void set_standard_priority(platform::ThreadId thread, std::int32_t importance)
{
    if (const int error = platform::ThreadPolicy::setTimeSharing(thread))
        reportFailure(error);
    // Higher importance gives a lower nice value: 1 gives 10, and 40 gives -29, clamped to -20.
    // The subtraction is done in 64 bits so that extreme values cannot overflow.
    const int nice = static_cast<int>(std::clamp<std::int64_t>(11 - static_cast<std::int64_t>(importance), -20, 19));
    // Nice is applied only to the calling thread; for another one, ESRCH is reported.
    const int error = thread == platform::currentThreadId() ? platform::ThreadPolicy::setCurrentThreadNice(nice) : ESRCH;
    if (error)
        reportFailure(error);
}

} // namespace ov::thread
