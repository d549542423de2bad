#pragma once
// Conversions between real paths of a test and BFileName in POSIX style, for suites that link
// Core. Header-only.

#include "Core/BFileName.h"

#include <filesystem>
#include <string>

namespace tessora::test {

// `folder` adds the trailing slash that makes the name a folder's.
inline BFileName pathOf(const std::filesystem::path& path, bool folder = false)
{
    std::string text = path.string();
    if (folder)
        text += '/';
    BFileName name;
    name.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
    return name;
}

// The POSIX path of a name; empty for an empty name.
inline std::string textOf(const BFileName& name)
{
    std::string text;
    if (!name.IsEmpty())
        name.ToOSPathUnicode(text, BFileName::kStylePosix);
    return text;
}

} // namespace tessora::test
