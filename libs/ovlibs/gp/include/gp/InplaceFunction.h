#pragma once
// ov::inplace_function: a type-erased callable whose captures live inside the object, never on
// the heap, so that one built on a control thread can be invoked on the audio thread without an
// allocation on either side. A callable whose holder does not fit the capacity cannot be stored:
// constructing one throws std::length_error.
// Not thread-safe by itself: one thread builds it, whoever it is handed to invokes it.

#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace ov {

// Placement cloning of type-erased objects into fixed storage of Capacity bytes aligned to Align.
template <std::size_t Capacity, std::size_t Align>
struct stack_ptr {
    static constexpr std::size_t capacity = Capacity;
    static constexpr std::size_t alignment = Align;

    // Copies *source (a T) into destination; the bytes used, or 0 with nothing copied when a T
    // does not fit `capacity` bytes at the storage's alignment.
    template <class T>
    static std::size_t placement_clone(const void* source, void* destination, std::size_t capacity)
    {
        if (sizeof(T) > capacity || alignof(T) > Align)
            return 0;
        ::new (destination) T(*static_cast<const T*>(source));
        return sizeof(T);
    }
};

template <class Signature, std::size_t Capacity>
class inplace_function;

namespace detail {

// Slot order: destroy in place, destroy and free (the two destructors), invoke, target_type.
template <class R, class... Args>
struct function_holder_base {
    virtual ~function_holder_base() = default;
    virtual R invoke(Args... args) = 0;
    virtual const std::type_info& target_type() const noexcept = 0;
};

template <class F, class R, class... Args>
struct function_holder final : function_holder_base<R, Args...> {
    template <class G>
    explicit function_holder(G&& g) : f(std::forward<G>(g))
    {
    }
    R invoke(Args... args) override { return f(std::forward<Args>(args)...); }
    const std::type_info& target_type() const noexcept override { return typeid(F); }
    F f;
};

} // namespace detail

template <class R, class... Args, std::size_t Capacity>
class inplace_function<R(Args...), Capacity> {
    using Base = detail::function_holder_base<R, Args...>;
    template <class F>
    using Holder = detail::function_holder<std::decay_t<F>, R, Args...>;

public:
    static constexpr std::size_t kAlignment = 8;
    using storage_ptr = stack_ptr<Capacity, kAlignment>;
    using clone_fn = std::size_t (*)(const void* source, void* destination, std::size_t capacity);

    // Whether a callable of type F can be stored (its holder with the captures fits).
    template <class F>
    static constexpr bool fits = sizeof(Holder<F>) <= Capacity && alignof(Holder<F>) <= kAlignment;

    inplace_function() noexcept = default;

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, inplace_function> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...> &&
                 std::is_copy_constructible_v<std::decay_t<F>>)
    inplace_function(F&& f)
    {
        if constexpr (fits<F>) {
            ::new (static_cast<void*>(m_storage)) Holder<F>(std::forward<F>(f));
            m_clone = &storage_ptr::template placement_clone<Holder<F>>;
        } else {
            throw std::length_error("The object trying to be constructed exceeds internal storage size.");
        }
    }

    inplace_function(const inplace_function& other) { copyFrom(other); }
    inplace_function& operator=(const inplace_function& other)
    {
        if (this != &other) {
            reset();
            copyFrom(other);
        }
        return *this;
    }
    ~inplace_function() { reset(); }

    explicit operator bool() const noexcept { return m_clone != nullptr; }

    R operator()(Args... args) const { return holder()->invoke(std::forward<Args>(args)...); }

    const std::type_info& target_type() const noexcept { return m_clone != nullptr ? holder()->target_type() : typeid(void); }

    // Destroys the held callable in place; empty afterwards.
    void reset() noexcept
    {
        if (m_clone == nullptr)
            return;
        holder()->~Base();
        m_clone = nullptr;
    }

private:
    Base* holder() const noexcept { return std::launder(reinterpret_cast<Base*>(const_cast<unsigned char*>(m_storage))); }

    void copyFrom(const inplace_function& other)
    {
        if (other.m_clone != nullptr && other.m_clone(other.m_storage, m_storage, Capacity) != 0)
            m_clone = other.m_clone;
    }

    clone_fn m_clone = nullptr;
    alignas(kAlignment) unsigned char m_storage[Capacity];
};

} // namespace ov
