#pragma once
// Script storage on a real-time pool (BPoolMem): the script language keeps the strings and array
// cells that its callbacks read and write on the audio thread here, so that they never reach the
// general heap there.
//
// RT_MEM::Allocator<T>: a standard-library allocator over a BPoolMem, so containers that the
// audio thread reads keep their storage in a real-time pool. Without a pool it uses the general
// heap. Storage goes back to where it came from; two allocators are equal when they share the
// pool. The allocator itself holds only the pool pointer; its thread rules are the pool's.
// allocate() throws std::bad_alloc when the pool is exhausted, as every standard allocator must.
//
// RT_MEM::Vector<T> and RT_MEM::Map<K, V, Less>: the standard containers on such an allocator
// (the pool, then the container's own fields).
//
// RT_MEM::String: a text of its own kind rather than a std::basic_string, because the standard
// one keeps only 15 characters inline and holds on to a buffer once it had one. Up to
// kInlineCapacity (22) characters live inside the object; a longer text takes one buffer from the
// string's pool, and assigning a text that fits inline gives that buffer back at once. The pool
// is fixed at construction: assignments never change it. Growing a string never throws: when the
// pool has no room the text is cut to what the string can hold and the assignment reports false,
// so that the audio thread degrades instead of unwinding. Not synchronised: one thread at a time.

#include "Core/BPoolMem.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace RT_MEM {

template <class T>
class Allocator {
public:
    using value_type = T;

    Allocator() noexcept = default;
    explicit Allocator(BPoolMem* pool) noexcept : m_pool(pool) {}
    template <class U>
    Allocator(const Allocator<U>& other) noexcept : m_pool(other.pool())
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (m_pool == nullptr)
            return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
        // The pool's blocks are 64-byte aligned; larger alignments ask for themselves.
        void* p = alignof(T) > BPoolMem::kAllocAlignment ? m_pool->AllocAligned(bytes, alignof(T))
                                                          : m_pool->Alloc(bytes);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t) noexcept
    {
        if (p == nullptr)
            return;
        if (m_pool == nullptr)
            ::operator delete(p, std::align_val_t{alignof(T)});
        else
            m_pool->Free(p);
    }

    BPoolMem* pool() const noexcept { return m_pool; }

    template <class U>
    bool operator==(const Allocator<U>& other) const noexcept
    {
        return m_pool == other.pool();
    }

private:
    BPoolMem* m_pool = nullptr;
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;

template <class K, class V, class Less = std::less<K>>
using Map = std::map<K, V, Less, Allocator<std::pair<const K, V>>>;

class String {
public:
    static constexpr std::size_t kInlineCapacity = 22;

    String() noexcept { m_inline[0] = '\0'; }
    explicit String(BPoolMem* pool) noexcept : m_pool(pool) { m_inline[0] = '\0'; }
    // Null text is the empty text. Without room for a long text it keeps what fits (see assign).
    String(const char* text, BPoolMem* pool = nullptr) noexcept : String(pool)
    {
        assign(text != nullptr ? std::string_view(text) : std::string_view());
    }
    String(std::string_view text, BPoolMem* pool) noexcept : String(pool) { assign(text); }
    // Same pool as other.
    String(const String& other) noexcept : String(other.m_pool) { assign(other.view()); }
    // Takes other's buffer and pool; other is left empty.
    String(String&& other) noexcept : m_pool(other.m_pool) { take(other); }
    ~String() { releaseBuffer(); }

    // Copies the text into this string's own pool.
    String& operator=(const String& other) noexcept
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    // Takes other's buffer when both share a pool, else copies the text.
    String& operator=(String&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (m_pool != other.m_pool) {
            assign(other.view());
            return *this;
        }
        releaseBuffer();
        take(other);
        return *this;
    }
    String& operator=(std::string_view text) noexcept
    {
        assign(text);
        return *this;
    }
    String& operator=(const char* text) noexcept
    {
        assign(text != nullptr ? std::string_view(text) : std::string_view());
        return *this;
    }

    // [audio] [control] Replaces the text. A text of up to kInlineCapacity characters is kept
    // inline and a buffer held before goes back to the pool; a longer one reuses the buffer when
    // it is large enough, else takes a new one and then frees the old. False when the pool (or the
    // heap) had no room: the text is then cut to the capacity the string already has.
    bool assign(std::string_view text) noexcept
    {
        if (text.size() <= kInlineCapacity) {
            // The text may lie in our own buffer: move it inline before giving the buffer back.
            // An empty view may have no data pointer at all, which memmove must not see.
            if (!text.empty())
                std::memmove(m_inline, text.data(), text.size());
            m_inline[text.size()] = '\0';
            releaseBuffer();
            m_size = text.size();
            return true;
        }
        if (m_buffer != nullptr && text.size() <= m_capacity) {
            std::memmove(m_buffer, text.data(), text.size());
            m_buffer[text.size()] = '\0';
            m_size = text.size();
            return true;
        }
        std::size_t capacity = 0;
        char* fresh = allocate(text.size(), capacity);
        if (fresh == nullptr) {
            const std::size_t kept = std::min(text.size(), this->capacity());
            std::memmove(data(), text.data(), kept);
            data()[kept] = '\0';
            m_size = kept;
            return false;
        }
        std::memcpy(fresh, text.data(), text.size());
        fresh[text.size()] = '\0';
        releaseBuffer();
        m_buffer = fresh;
        m_capacity = capacity;
        m_size = text.size();
        return true;
    }

    // [audio] [control] Appends; false (with what fits appended) when there was no room.
    bool append(std::string_view text) noexcept
    {
        if (text.empty())
            return true;
        const std::size_t wanted = m_size + text.size();
        if (wanted <= capacity()) {
            std::memmove(data() + m_size, text.data(), text.size());
            m_size = wanted;
            data()[m_size] = '\0';
            return true;
        }
        // Grows geometrically, so that a text built piece by piece takes few buffers.
        std::size_t capacity = 0;
        char* fresh = allocate(std::max(wanted, 2 * this->capacity()), capacity);
        if (fresh == nullptr) {
            const std::size_t kept = this->capacity() - m_size;
            std::memmove(data() + m_size, text.data(), kept);
            m_size += kept;
            data()[m_size] = '\0';
            return false;
        }
        std::memcpy(fresh, data(), m_size);
        std::memcpy(fresh + m_size, text.data(), text.size());
        fresh[wanted] = '\0';
        releaseBuffer();
        m_buffer = fresh;
        m_capacity = capacity;
        m_size = wanted;
        return true;
    }
    String& operator+=(std::string_view text) noexcept
    {
        append(text);
        return *this;
    }

    // The empty text; a buffer goes back to the pool.
    void clear() noexcept { assign(std::string_view()); }

    const char* c_str() const noexcept { return data(); }
    const char* data() const noexcept { return m_buffer != nullptr ? m_buffer : m_inline; }
    char* data() noexcept { return m_buffer != nullptr ? m_buffer : m_inline; }
    std::size_t size() const noexcept { return m_size; }
    std::size_t length() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // Characters the string holds without taking a (new) buffer.
    std::size_t capacity() const noexcept { return m_buffer != nullptr ? m_capacity : kInlineCapacity; }
    // Whether the text lives in a buffer of the pool (or the heap) rather than inline.
    bool usesBuffer() const noexcept { return m_buffer != nullptr; }
    BPoolMem* pool() const noexcept { return m_pool; }
    std::string_view view() const noexcept { return {data(), m_size}; }
    operator std::string_view() const noexcept { return view(); }
    char operator[](std::size_t i) const noexcept { return data()[i]; }

    friend bool operator==(const String& a, const String& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const String& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const String& a, const char* b) noexcept
    {
        return a.view() == (b != nullptr ? std::string_view(b) : std::string_view());
    }
    friend std::strong_ordering operator<=>(const String& a, const String& b) noexcept
    {
        return a.view() <=> b.view();
    }

private:
    // Buffers come in 32-byte steps (the terminator included), so that small growth reuses them.
    char* allocate(std::size_t characters, std::size_t& capacity) const noexcept
    {
        if (characters > std::numeric_limits<std::size_t>::max() - 64)
            return nullptr;
        const std::size_t bytes = (characters + 1 + 31) & ~std::size_t{31};
        void* p = m_pool != nullptr ? m_pool->Alloc(bytes) : ::operator new(bytes, std::nothrow);
        if (p == nullptr)
            return nullptr;
        capacity = bytes - 1;
        return static_cast<char*>(p);
    }
    void releaseBuffer() noexcept
    {
        if (m_buffer == nullptr)
            return;
        if (m_pool != nullptr)
            m_pool->Free(m_buffer);
        else
            ::operator delete(m_buffer);
        m_buffer = nullptr;
        m_capacity = 0;
    }
    // With no buffer of our own: takes other's text and leaves it empty (its pool stays).
    void take(String& other) noexcept
    {
        m_buffer = other.m_buffer;
        m_capacity = other.m_capacity;
        m_size = other.m_size;
        if (m_buffer == nullptr)
            std::memcpy(m_inline, other.m_inline, m_size + 1);
        other.m_buffer = nullptr;
        other.m_capacity = 0;
        other.m_size = 0;
        other.m_inline[0] = '\0';
    }

    BPoolMem* m_pool = nullptr;
    char* m_buffer = nullptr; // null: the text is inline
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    char m_inline[kInlineCapacity + 1];
};

} // namespace RT_MEM
