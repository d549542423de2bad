#pragma once
// Bridges between UTF-8 standard strings and the system's string objects (platform::CoreString,
// standing in for CFString). CFString owns one reference; StringCF is the UTF-8 text of a string
// object; ScopedCFTypeRef owns any reference with a platform::release overload. Values are owned
// by their creator; the string objects themselves may be shared across threads.

#include "gp/CharSequence.h"
#include "platform/CoreString.h"

#include <string>
#include <utility>

namespace OV::GP {

using CFStringRef = platform::CoreStringRef;

class CFString {
public:
    // The UTF-8 text (ill-formed sequences dropped) as a string object. The flag has no effect.
    explicit CFString(CharSequence<char> text, bool unused = false);
    ~CFString();
    CFString(const CFString&) = delete;
    CFString& operator=(const CFString&) = delete;
    CFString(CFString&& other) noexcept : m_ref(std::exchange(other.m_ref, nullptr)) {}
    CFString& operator=(CFString&& other) noexcept;

    CFStringRef get() const noexcept { return m_ref; }
    operator CFStringRef() const noexcept { return m_ref; }

private:
    CFStringRef m_ref = nullptr;
};

// The UTF-8 text of a string object; null or empty gives the empty text.
class StringCF : public std::string {
public:
    explicit StringCF(CFStringRef ref);
};

std::string toStdString(CFStringRef ref);

} // namespace OV::GP

namespace ov::corefoundation {

// The string object's text as UTF-8 by the system's converter; empty when that fails.
std::string utf8String(OV::GP::CFStringRef ref);

namespace detail {

template <typename Ref>
class ScopedCFTypeRef {
public:
    ScopedCFTypeRef() noexcept = default;
    explicit ScopedCFTypeRef(Ref ref) noexcept : m_ref(ref) {}
    ~ScopedCFTypeRef() { reset(); }
    ScopedCFTypeRef(const ScopedCFTypeRef&) = delete;
    ScopedCFTypeRef& operator=(const ScopedCFTypeRef&) = delete;
    ScopedCFTypeRef(ScopedCFTypeRef&& other) noexcept : m_ref(std::exchange(other.m_ref, Ref())) {}
    ScopedCFTypeRef& operator=(ScopedCFTypeRef&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_ref, Ref()));
        return *this;
    }

    Ref get() const noexcept { return m_ref; }
    operator Ref() const noexcept { return m_ref; }
    explicit operator bool() const noexcept { return m_ref != Ref(); }
    Ref release() noexcept { return std::exchange(m_ref, Ref()); }
    void reset(Ref ref = Ref()) noexcept
    {
        if (m_ref != Ref())
            platform::release(m_ref);
        m_ref = ref;
    }

private:
    Ref m_ref = Ref();
};

} // namespace detail
} // namespace ov::corefoundation
