// The readers of what a drop hands over, on any bytes: the first byte picks the type the bytes
// came under (text, a file list, the in-process format, another program-own type), the rest are
// the bytes, split into items as the drag layer splits them and offered to the matching format.
// Text comes out as UTF-8 without zero bytes, file names only from file URLs, and the in-process
// format takes nothing but exactly 16 bytes.

#include "FuzzSupport.h"

#include "platform/DragDrop.h"
#include "uia/ClipBoard.h"

#include <cstring>

namespace {

fuzz::Seeds seeds()
{
    auto with = [](char kind, const char* text) {
        fuzz::Bytes bytes{std::uint8_t(kind)};
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        return bytes;
    };
    fuzz::Bytes internal{2};
    internal.resize(17, 0x41);
    return {{"text", with(0, "\xEF\xBB\xBFGrand Piano\r\n\xC3\xA4")},
            {"files", with(1, "file:///tmp/Grand%20Piano.oti\r\nhttps://example.org/x\r\n# note\r\nfile:///tmp/Kit.otm")},
            {"internal", internal},
            {"own", with(3, "RIFF....WAVE")}};
}

class OwnFormat : public OV::UIA::RawDataClipBoardFormat {
public:
    OwnFormat() : RawDataClipBoardFormat(handle()) {}
    bool readRawData(const std::uint8_t* bytes, std::size_t length) override
    {
        value.assign(bytes, bytes + length);
        return true;
    }
    void writeRawData(std::uint8_t* destination) const override { std::memcpy(destination, value.data(), value.size()); }
    std::size_t getRawDataSize() const override { return value.size(); }
    static const OV::UIA::ClipBoardFormatHandle& handle()
    {
        static const OV::UIA::ClipBoardFormatHandle h("orvane.tessora.sample");
        return h;
    }
    std::vector<std::uint8_t> value;
};

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t kind = data[0] % 4;
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    switch (kind) {
    case 0: {
        OV::UIA::TextClipBoardFormat text;
        const auto items = platform::gui::dropItems(OV::UIA::ClipBoardFormatHandle::s_StdTextFormat, bytes, length);
        if (items.size() != 1)
            __builtin_trap();
        const bool taken = OV::UIA::importExchangeData(text, items);
        if (text.getValue().find('\0') != std::string::npos || text.getValue().size() > length)
            __builtin_trap();
        if (taken != (length != 0 && bytes[0] != 0))
            __builtin_trap();
        break;
    }
    case 1: {
        OV::UIA::FileListClipBoardFormat files;
        const auto items = platform::gui::dropItems(OV::UIA::ClipBoardFormatHandle::s_StdFileListFormat, bytes, length);
        for (const auto& url : items)
            if (url.empty() || url.front() == '#')
                __builtin_trap();
        OV::UIA::importExchangeData(files, items);
        if (files.getFileNames().size() > items.size())
            __builtin_trap();
        for (const auto& name : files.getFileNames())
            if (name.empty())
                __builtin_trap();
        break;
    }
    case 2: {
        OV::UIA::InternalClipBoardFormat internal;
        const auto items = platform::gui::dropItems(OV::UIA::InternalClipBoardFormat::handle().getType(), bytes, length);
        if (OV::UIA::importExchangeData(internal, items) != (length == 16))
            __builtin_trap();
        break;
    }
    default: {
        OwnFormat own;
        const auto items = platform::gui::dropItems(OwnFormat::handle().getType(), bytes, length);
        if (!OV::UIA::importExchangeData(own, items) || own.value.size() != length)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
