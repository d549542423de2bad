#include "uia/External.h"

#include <cctype>
#include <string>

#include "gp/FileName.h"
#include "platform/FileLimits.h"
#include "platform/ProgramLaunch.h"

namespace OV::UIA {

namespace {

constexpr const char* kOpener = "xdg-open";

// The scheme of an absolute address in lower case; empty when the text has none.
std::string schemeOf(const std::string& url)
{
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

bool openWithDefaultHandler(const std::string& argument)
{
    return platform::runProgramAndWait(kOpener, {argument}) == 0;
}

} // namespace

bool External::openURL(const char* url)
{
    if (!url)
        return false;
    return openPreprocessedURL(url);
}

bool External::openPreprocessedURL(const char* url)
{
    if (!url)
        return false;
    const std::string text(url);
    const std::string scheme = schemeOf(text);
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return false;
    return openWithDefaultHandler(text);
}

bool External::openDoc(const OV::GP::FileName& file)
{
    const std::string path = file.getSystemPath(true, true);
    if (path.empty())
        return false;
    return openWithDefaultHandler(path);
}

void initPlatform(bool raiseFileLimit)
{
    if (!raiseFileLimit)
        return;
    // Raised only: a hard limit already above 10240 is kept, since lowering it could not be undone.
    platform::raiseOpenFileLimits(10240); // a refusal is ignored
}

} // namespace OV::UIA
