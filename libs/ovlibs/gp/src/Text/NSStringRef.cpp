/*
 * Builds platform strings from UTF-8 text and holds one of them by reference count. createWith
 * passes its new string to assign without a retain, so the holder takes over the reference from
 * creation.
 */
#include "gp/NSStringRef.h"

#include "Text/Utf.h"

#include <cstring>

namespace OV::GP {

namespace {

const NSString* makeString(const char* text, std::size_t count, bool createEmpty)
{
    // Null and empty text are treated alike: null comes back unless createEmpty asks for an empty
    // string.
    if (!text || count == 0)
        return createEmpty ? platform::CoreString::createWithCharacters(nullptr, 0) : nullptr;
    const std::u16string units = utf::utf8ToUtf16<char16_t>(text, count);
    return platform::CoreString::createWithCharacters(units.data(), units.size());
}

} // namespace

const NSString* NSStringRef::str2NSString(const char* text, bool createEmpty)
{
    return makeString(text, text ? std::strlen(text) : 0, createEmpty);
}

const NSString* NSStringRef::str2NSString(const std::string& text, bool createEmpty)
{
    return makeString(text.data(), text.size(), createEmpty);
}

void NSStringRef::createWith(const char* text, bool createEmpty)
{
    assign(str2NSString(text, createEmpty), false);
}

void NSStringRef::assign(const NSString* s, bool retain)
{
    // Releasing first could destroy the very string that is about to be kept.
    if (s == m_ref)
        return;
    platform::release(m_ref);
    m_ref = s;
    if (s && retain)
        s->retain();
}

} // namespace OV::GP
