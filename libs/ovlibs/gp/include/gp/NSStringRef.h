#pragma once
// NSStringRef: holds one reference to a system string object (the stand-in for NSString, which
// shares the CFString object) and gives it back on destruction. Owned by its creator; one thread
// at a time.

#include "gp/CFString.h"

#include <string>

namespace OV::GP {

using NSString = platform::CoreString;

class NSStringRef {
public:
    NSStringRef() noexcept = default;
    explicit NSStringRef(const char* text, bool createEmpty = false) { createWith(text, createEmpty); }
    ~NSStringRef() { assign(nullptr, false); }
    NSStringRef(const NSStringRef& other) { assign(other.m_ref, true); }
    NSStringRef& operator=(const NSStringRef& other)
    {
        assign(other.m_ref, true);
        return *this;
    }

    // A new string object (one reference for the caller) from UTF-8 text, ill-formed sequences
    // dropped; for null or empty text an empty object when createEmpty, else null.
    static const NSString* str2NSString(const char* text, bool createEmpty);
    static const NSString* str2NSString(const std::string& text, bool createEmpty);

    void createWith(const char* text, bool createEmpty);
    // Holds the object; takes one more reference when retain is true, else adopts the caller's.
    void assign(const NSString* s, bool retain);

    const NSString* get() const noexcept { return m_ref; }
    operator const NSString*() const noexcept { return m_ref; }
    explicit operator bool() const noexcept { return m_ref != nullptr; }

private:
    const NSString* m_ref = nullptr;
};

} // namespace OV::GP
