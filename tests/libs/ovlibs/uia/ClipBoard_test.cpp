// Clipboard formats over the process-local clipboard: how offered text and file lists are read,
// and which formats leave the process.

#include "uia/ClipBoard.h"

#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace OV::UIA;
using Bytes = platform::Pasteboard::Bytes;

Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(ClipBoardFormats, OfferedTextIsNormalised)
{
    struct Row {
        const char* name;
        std::string offered;
        bool taken;
        std::string value;
    };
    const Row rows[] = {
        {"byte-order mark and CR LF", "\xEF\xBB\xBF" "a\r\nb\r\n", true, "a\rb\r"},
        {"lone line ends stay", "a\nb\rc", true, "a\nb\rc"},
        {"zero byte ends the text", std::string("ab\0cd", 5), true, "ab"},
        {"broken UTF-8", "x\xFFy\xC3", true, "x?y?"},
        {"empty text is not taken", "", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(platform::Pasteboard::write({{platform::Pasteboard::kText, {bytes(row.offered)}}}));
        TextClipBoardFormat text;
        EXPECT_EQ(ClipBoard::getFormat(text), row.taken);
        EXPECT_EQ(text.getValue(), row.value);
    }
    TextClipBoardFormat text;
    text.setValue("Grand Piano");
    ASSERT_TRUE(ClipBoard::setFormat(text));
    std::vector<Bytes> items;
    ASSERT_TRUE(platform::Pasteboard::read(platform::Pasteboard::kText, items));
    EXPECT_EQ(items, std::vector<Bytes>{bytes("Grand Piano")});
    FileListClipBoardFormat files;
    EXPECT_FALSE(ClipBoard::getFormat(files)) << "text only";
}

TEST(ClipBoardFormats, FileListsTakeFileUrlsOnly)
{
    const Bytes list = bytes("# dropped\r\nfile:///tmp/Grand%20Piano.oti\r\nhttps://example.org/a.oti\r\n"
                             "file:///tmp/Kit.otm\n");
    ASSERT_TRUE(platform::Pasteboard::write(
        {{platform::Pasteboard::kFileList, platform::Pasteboard::splitUriList(list.data(), list.size())}}));
    FileListClipBoardFormat files;
    ASSERT_TRUE(ClipBoard::getFormat(files));
    ASSERT_EQ(files.getFileNames().size(), 2u);
    EXPECT_EQ(files.getFileNames()[0].getPosixPath(false), "/tmp/Grand Piano.oti");
    EXPECT_EQ(files.getFileNames()[1].getPosixPath(false), "/tmp/Kit.otm");

    // Written back, one URL per item, and the wire form joins them with CR LF.
    ASSERT_TRUE(ClipBoard::setFormat(files));
    std::vector<Bytes> items;
    ASSERT_TRUE(platform::Pasteboard::read(platform::Pasteboard::kFileList, items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(platform::Pasteboard::joinUriList(items),
              bytes(std::string(items[0].begin(), items[0].end()) + "\r\n" +
                    std::string(items[1].begin(), items[1].end()) + "\r\n"));

    ASSERT_TRUE(ClipBoard::setFormat(FileListClipBoardFormat()));
    EXPECT_FALSE(ClipBoard::containsFormat(files)) << "an empty list writes no item";
}

TEST(ClipBoardFormats, InternalFormatCarriesAddressesUnderAPerProcessType)
{
    const std::string& type = InternalClipBoardFormat::handle().getType();
    EXPECT_EQ(type.rfind("orvane.application.internalclipboardformat.", 0), 0u);
    EXPECT_EQ(type.size(), std::strlen("orvane.application.internalclipboardformat.") + 36);

    int data = 0, window = 0;
    InternalClipBoardFormat out;
    out.setValue(&data, &window);
    ASSERT_TRUE(ClipBoard::setFormat(out));
    InternalClipBoardFormat in;
    ASSERT_TRUE(ClipBoard::getFormat(in));
    EXPECT_EQ(in.getData(), &data);
    EXPECT_EQ(in.getWindow(), &window);
    EXPECT_FALSE(in.readRawData(reinterpret_cast<const std::uint8_t*>("short"), 5));
    ClipBoard::clear();
    EXPECT_FALSE(ClipBoard::getFormat(in));
}

} // namespace
