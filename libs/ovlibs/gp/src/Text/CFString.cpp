#include "gp/CFString.h"

#include "gp/StringUtil.h"
#include "Text/Utf.h"

#include <vector>

namespace OV::GP {

CFString::CFString(CharSequence<char> text, bool /*unused*/)
{
    const std::u16string units = utf::utf8ToUtf16<char16_t>(text.data(), text.size());
    m_ref = platform::CoreString::createWithCharacters(units.data(), units.size());
}

CFString::~CFString()
{
    platform::release(m_ref);
}

CFString& CFString::operator=(CFString&& other) noexcept
{
    if (this != &other) {
        platform::release(m_ref);
        m_ref = std::exchange(other.m_ref, nullptr);
    }
    return *this;
}

StringCF::StringCF(CFStringRef ref)
{
    if (!ref || ref->length() == 0)
        return;
    const std::size_t n = ref->length();
    if (const char16_t* units = ref->charactersPtr()) {
        assign(StringUtil::fromUTF<char16_t>(units, n));
        return;
    }
    // Short strings are copied out on the stack; the buffer stays small so threads with small
    // stacks can convert too.
    constexpr std::size_t kStackUnits = 1024;
    if (n <= kStackUnits) {
        char16_t buffer[kStackUnits];
        ref->getCharacters(0, n, buffer);
        assign(StringUtil::fromUTF<char16_t>(buffer, n));
    } else {
        std::vector<char16_t> buffer(n);
        ref->getCharacters(0, n, buffer.data());
        assign(StringUtil::fromUTF<char16_t>(buffer.data(), n));
    }
}

std::string toStdString(CFStringRef ref)
{
    return StringCF(ref);
}

} // namespace OV::GP

namespace ov::corefoundation {

std::string utf8String(OV::GP::CFStringRef ref)
{
    if (!ref)
        return {};
    if (const char* direct = ref->cStringPtr(platform::TextEncoding::UTF8))
        return direct;
    std::vector<char> buffer(4 * ref->length() + 1);
    if (!ref->getCString(buffer.data(), buffer.size(), platform::TextEncoding::UTF8))
        return {};
    return buffer.data();
}

} // namespace ov::corefoundation
