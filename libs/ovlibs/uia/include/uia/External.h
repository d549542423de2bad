#pragma once
// External: opening a web address or a document with the system's default handler (xdg-open,
// started directly with the address or path as its one argument, never through a shell). The
// calls block until the handler has accepted the request and report failure only through their
// result. Addresses are limited to the schemes http, https and mailto. Main thread.

namespace OV::GP {
class FileName;
}

namespace OV::UIA {

class External {
public:
    External() = delete;

    // False for null; otherwise openPreprocessedURL.
    static bool openURL(const char* url);
    // The text is used unchanged. False for another scheme, without xdg-open, or when it fails.
    static bool openPreprocessedURL(const char* url);
    // Opens the file's (or folder's) system path with its default application.
    static bool openDoc(const OV::GP::FileName& file);
};

// Platform start-up: with raiseFileLimit, raises the soft and hard limits of open files to at
// least 10240 (a refusal is ignored). Without, nothing.
void initPlatform(bool raiseFileLimit);

} // namespace OV::UIA
