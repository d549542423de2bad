#pragma once
// CoreString: the stand-in for the system's string objects. An immutable, reference-counted
// UTF-16 string; strings made from single-byte text keep their bytes (as the system does), so
// their UTF-16 units are only available by copying. Creation returns one reference owned by
// the caller, which gives it back with release(). Any thread may read or retain a string.

#include "platform/Encodings.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace platform {

class CoreString;
using CoreStringRef = const CoreString*;

class CoreString {
public:
    // A string of the given UTF-16 units, copied as they are. Never null.
    static CoreStringRef createWithCharacters(const char16_t* chars, std::size_t count);
    // A string of bytes read in the encoding; null when the bytes are not valid in it
    // (ill-formed UTF-8, or a byte the single-byte encoding does not map).
    static CoreStringRef createWithBytes(const char* bytes, std::size_t count, TextEncoding encoding);

    CoreString(const CoreString&) = delete;
    CoreString& operator=(const CoreString&) = delete;

    // In UTF-16 units.
    std::size_t length() const noexcept;
    // The UTF-16 units when the string holds them directly, else null.
    const char16_t* charactersPtr() const noexcept;
    // Copies units [start, start + count), clamped to the length.
    void getCharacters(std::size_t start, std::size_t count, char16_t* out) const noexcept;
    // Zero-terminated text in the encoding when the string holds exactly that, else null.
    const char* cStringPtr(TextEncoding encoding) const noexcept;
    // Converts to zero-terminated text in the encoding; false when the buffer is too small or
    // a character cannot be written in the encoding (an unpaired surrogate for UTF-8).
    bool getCString(char* buffer, std::size_t bufferSize, TextEncoding encoding) const noexcept;

    void retain() const noexcept;
    void release() const noexcept;

private:
    CoreString() = default;
    ~CoreString() = default;
    char16_t unitAt(std::size_t i) const noexcept;

    mutable std::atomic<int> m_refs{1};
    bool m_holdsBytes = false;
    bool m_asciiOnly = false;
    TextEncoding m_byteEncoding = TextEncoding::MacRoman;
    std::u16string m_units;
    std::string m_bytes;
};

// Null-safe reference helpers, the shape generic owners call.
inline CoreStringRef retain(CoreStringRef s) noexcept
{
    if (s)
        s->retain();
    return s;
}
inline void release(CoreStringRef s) noexcept
{
    if (s)
        s->release();
}

} // namespace platform
