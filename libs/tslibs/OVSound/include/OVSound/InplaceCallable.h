#pragma once
// OV::SOUND::InplaceCallable: a callable without arguments whose target lives inside the object
// (at most Capacity bytes), so holding and calling it never allocates. A target that does not fit
// is refused with std::length_error when the callable is constructed. A plain value; one thread
// at a time.

#include <cstddef>
#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace OV::SOUND {

template <std::size_t Capacity>
class InplaceCallable {
    using R = void;
public:
    InplaceCallable() noexcept = default;

    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, InplaceCallable>>>
    InplaceCallable(F&& target) // NOLINT: converting like std::function
    {
        using T = std::decay_t<F>;
        if constexpr (sizeof(T) > Capacity || alignof(T) > alignof(std::max_align_t)) {
            throw std::length_error("The object trying to be constructed exceeds internal storage size.");
        } else {
            ::new (static_cast<void*>(m_storage)) T(std::forward<F>(target));
            m_ops = &kOps<T>;
        }
    }

    InplaceCallable(const InplaceCallable& other) : m_ops(other.m_ops)
    {
        if (m_ops != nullptr)
            m_ops->copy(m_storage, other.m_storage);
    }
    InplaceCallable(InplaceCallable&& other) noexcept : m_ops(other.m_ops)
    {
        if (m_ops != nullptr)
            m_ops->move(m_storage, other.m_storage);
    }
    InplaceCallable& operator=(InplaceCallable other) noexcept
    {
        reset();
        m_ops = other.m_ops;
        if (m_ops != nullptr)
            m_ops->move(m_storage, other.m_storage);
        return *this;
    }
    ~InplaceCallable() { reset(); }

    explicit operator bool() const noexcept { return m_ops != nullptr; }

    R operator()() const
    {
        if (m_ops == nullptr)
            throw std::bad_function_call();
        return m_ops->invoke(const_cast<unsigned char*>(m_storage));
    }

private:
    struct Ops {
        R (*invoke)(void*);
        void (*copy)(void*, const void*);
        void (*move)(void*, void*) noexcept;
        void (*destroy)(void*) noexcept;
    };

    template <typename T>
    static constexpr Ops kOps{
        [](void* p) -> R { return (*static_cast<T*>(p))(); },
        [](void* to, const void* from) { ::new (to) T(*static_cast<const T*>(from)); },
        [](void* to, void* from) noexcept { ::new (to) T(std::move(*static_cast<T*>(from))); },
        [](void* p) noexcept { static_cast<T*>(p)->~T(); },
    };

    void reset() noexcept
    {
        if (m_ops != nullptr)
            m_ops->destroy(m_storage);
        m_ops = nullptr;
    }

    alignas(std::max_align_t) unsigned char m_storage[Capacity]{};
    const Ops* m_ops = nullptr;
};

} // namespace OV::SOUND
