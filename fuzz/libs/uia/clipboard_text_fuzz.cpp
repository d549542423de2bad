// The clipboard's readers of what other programs offer: text (any bytes: a byte-order mark, CR LF
// line ends, zero bytes, broken UTF-8) and file lists (text/uri-list, then each URL). Text must
// come out as UTF-8 without zero bytes and no longer than offered; file names only from file URLs.

#include "FuzzSupport.h"

#include "platform/Pasteboard.h"
#include "uia/ClipBoard.h"

#include <cstring>

namespace {

fuzz::Seeds seeds()
{
    auto bytes = [](const char* text) { return fuzz::Bytes(text, text + std::strlen(text)); };
    return {{"text", bytes("\xEF\xBB\xBFline one\r\nline two\r\n\xC3\xA4\xFF")},
            {"urilist", bytes("# comment\r\nfile:///tmp/a%20b.wav\r\nhttp://example.org/x\r\nfile:///tmp/c.oti\n")}};
}

bool validUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = std::uint8_t(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((std::uint8_t(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OV::UIA::TextClipBoardFormat text;
    text.readRawData(data, size);
    const std::string& value = text.getValue();
    // One pass over the line ends: CR LF LF leaves CR LF, as it should.
    if (value.find('\0') != std::string::npos || !validUtf8(value) || value.size() > size)
        __builtin_trap();

    OV::UIA::FileListClipBoardFormat files;
    for (const auto& url : platform::Pasteboard::splitUriList(data, size)) {
        if (url.empty() || url.front() == '#')
            __builtin_trap();
        if (!files.addItemFromDataBytes(url.data(), url.size()))
            __builtin_trap();
    }
    for (const auto& name : files.getFileNames())
        if (name.empty())
            __builtin_trap();
    return 0;
}
