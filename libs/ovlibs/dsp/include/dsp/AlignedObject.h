#pragma once
// ov::memory::aligned_object<N>: an empty base that gives a class N-byte alignment, on the stack,
// as a member and on the heap (its own new and delete ask the aligned global forms). Cores whose
// buffers sit inline use it so that vector loads of those buffers never split a cache line.

#include <cstddef>
#include <new>

namespace ov::memory {

template <std::size_t N>
struct alignas(N) aligned_object {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the alignment is a power of two");

    static void* operator new(std::size_t size) { return ::operator new(size, std::align_val_t{N}); }
    static void* operator new[](std::size_t size) { return ::operator new[](size, std::align_val_t{N}); }
    static void operator delete(void* p) noexcept { ::operator delete(p, std::align_val_t{N}); }
    static void operator delete[](void* p) noexcept { ::operator delete[](p, std::align_val_t{N}); }
    // Placement forms, which a class-scope operator new would otherwise hide.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void* operator new[](std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete[](void*, void*) noexcept {}
};

} // namespace ov::memory
