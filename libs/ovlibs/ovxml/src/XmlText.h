#pragma once
// Text crossing into and out of the XML library: UTF-8 here, UTF-16 there, ill-formed input
// dropped both ways. Any thread.

#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "gp/StringUtil.h"
#include "gp/UtfConvert.h"

namespace OV::XML::DETAIL {

static_assert(sizeof(XMLCh) == sizeof(char16_t));

inline std::u16string toXml(const char* text, std::size_t count)
{
    return OV::GP::details::utf_to_utf<char16_t, char>::apply(std::string(text ? text : "", text ? count : 0));
}

inline std::u16string toXml(const char* text)
{
    return OV::GP::details::utf_to_utf<char16_t, char>::apply(text ? std::string(text) : std::string());
}

inline const XMLCh* xml(const std::u16string& s) noexcept
{
    return reinterpret_cast<const XMLCh*>(s.c_str());
}

inline std::string fromXml(const XMLCh* text)
{
    if (!text)
        return std::string();
    std::size_t n = 0;
    while (text[n])
        ++n;
    return OV::GP::StringUtil::fromUTF<char16_t>(reinterpret_cast<const char16_t*>(text), n);
}

} // namespace OV::XML::DETAIL
