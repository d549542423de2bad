#pragma once
// AsyncEventTarget<Base>: an event target (Base derives from EventTarget) that registers itself
// with AsyncEventTargetImpl for its whole life, so other threads can post events to its handle.
// The destructor releases the handle before the Base part is destroyed; destroy the target on
// the main thread, or make sure no event is in flight to a half-destroyed subclass.

#include <cstdint>
#include <type_traits>

#include "uia/AsyncEventTargetImpl.h"
#include "uia/EventTarget.h"

namespace OV::UIA {

template <class Base>
class AsyncEventTarget : public Base {
    static_assert(std::is_base_of_v<EventTarget, Base>);

public:
    AsyncEventTarget() : m_handle(AsyncEventTargetImpl::getHandle(this)) {}
    ~AsyncEventTarget() override { AsyncEventTargetImpl::releaseHandle(m_handle); }

    std::uint32_t getHandle() const noexcept { return m_handle; }

private:
    std::uint32_t m_handle;
};

} // namespace OV::UIA
