// The clipboard formats and the clipboard over the platform's pasteboard.

#include "uia/ClipBoard.h"

#include "gp/Uri.h"
#include "gp/UtfConvert.h"
#include "gp/Uuid.h"
#include "platform/Pasteboard.h"

#include <algorithm>
#include <cstring>

namespace OV::UIA {

bool ClipBoardFormat::addItemFromDataBytes(const std::uint8_t*, std::size_t)
{
    return false;
}

bool RawDataClipBoardFormat::writeToContext(IOContext& context) const
{
    if (context.items == nullptr)
        return false;
    // One block is added even when it is empty, so empty text still goes out as an item of size 0.
    Bytes block(getRawDataSize());
    if (!block.empty())
        writeRawData(block.data());
    context.items->push_back(std::move(block));
    return true;
}

// --- text ---

namespace {

const ClipBoardFormatHandle& textHandle()
{
    static const ClipBoardFormatHandle handle(ClipBoardFormatHandle::s_StdTextFormat);
    return handle;
}

const ClipBoardFormatHandle& fileListHandle()
{
    static const ClipBoardFormatHandle handle(ClipBoardFormatHandle::s_StdFileListFormat);
    return handle;
}

} // namespace

TextClipBoardFormat::TextClipBoardFormat() : RawDataClipBoardFormat(textHandle()) {}

bool TextClipBoardFormat::readRawData(const std::uint8_t* bytes, std::size_t length)
{
    const auto* begin = reinterpret_cast<const char*>(bytes);
    // Text ends at the first NUL or at length, whichever comes first, so the input needn't be
    // terminated.
    const char* end = std::find(begin, begin + length, '\0');
    // A UTF-8 byte order mark isn't part of the text; three bytes must be there before they are
    // compared.
    if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
        begin += 3;
    std::string text;
    text.reserve(std::size_t(end - begin));
    for (const char* p = begin; p != end; ++p) {
        text.push_back(*p);
        // Keeps the CR and skips the LF of a pair: "a\r\nb" becomes "a\rb". A lone CR or LF stays
        // as it is, and the check against end keeps p[1] inside the text.
        if (*p == '\r' && p + 1 != end && p[1] == '\n')
            ++p;
    }
    GP::replace_non_utf8_char(text.data(), text.data() + text.size(), '?');
    m_value = std::move(text);
    return true;
}

void TextClipBoardFormat::writeRawData(std::uint8_t* destination) const
{
    std::memcpy(destination, m_value.data(), m_value.size());
}

bool TextClipBoardFormat::addItemFromDataBytes(const std::uint8_t* bytes, std::size_t length)
{
    // The length test has to come first, since bytes[0] is read right after it. Text that starts
    // with a NUL is refused rather than taken as empty.
    return length != 0 && bytes[0] != 0 && readRawData(bytes, length);
}

// --- file lists ---

FileListClipBoardFormat::FileListClipBoardFormat() : ClipBoardFormat(fileListHandle()) {}

bool FileListClipBoardFormat::writeToContext(IOContext& context) const
{
    if (context.items == nullptr)
        return false;
    for (const GP::FileName& name : m_names) {
        const std::string url = GP::URI(name).get();
        context.items->emplace_back(url.begin(), url.end());
    }
    return true;
}

bool FileListClipBoardFormat::addItemFromDataBytes(const std::uint8_t* bytes, std::size_t length)
{
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    // An item with a NUL, or one that yields no file name, adds nothing to m_names but still
    // counts as taken, so an import can succeed with an empty list.
    if (text.find('\0') != std::string::npos)
        return true;
    GP::URI uri;
    GP::FileName name;
    if (uri.createCanonicalLocation(GP::CharSequence<char>(text.c_str())) && uri.getFileName(name) &&
        !name.empty())
        m_names.push_back(std::move(name));
    return true;
}

// --- the internal format ---

InternalClipBoardFormat::InternalClipBoardFormat() : RawDataClipBoardFormat(handle()) {}

const ClipBoardFormatHandle& InternalClipBoardFormat::handle()
{
    // The UUID is drawn once per process, so each run has its own type name and data written by
    // another run doesn't match.
    static const ClipBoardFormatHandle handle = [] {
        GP::UUID uuid;
        uuid.generateRandom();
        return ClipBoardFormatHandle(std::string(ClipBoardFormatHandle::s_StdFormatPrefix) +
                                     "application.internalclipboardformat." + uuid.toString());
    }();
    return handle;
}

bool InternalClipBoardFormat::readRawData(const std::uint8_t* bytes, std::size_t length)
{
    // The layout is two 8-byte values back to back, m_data then m_window, in the machine's own
    // byte order; another size is refused before the fields are touched.
    if (length != 16)
        return false;
    std::memcpy(&m_data, bytes, 8);
    std::memcpy(&m_window, bytes + 8, 8);
    return true;
}

void InternalClipBoardFormat::writeRawData(std::uint8_t* destination) const
{
    std::memcpy(destination, &m_data, 8);
    std::memcpy(destination + 8, &m_window, 8);
}

// --- the clipboard ---

bool importExchangeData(ClipBoardFormat& format, const std::vector<ClipBoardFormat::Bytes>& items)
{
    if (!format.canAddItemsFromDataBytes())
        return false;
    format.reserveItems(items.size());
    bool taken = false;
    for (const ClipBoardFormat::Bytes& item : items) {
        static const std::uint8_t kNone = 0;
        // An empty item is passed as a valid pointer with length 0, so a format doesn't get null
        // from here.
        if (format.addItemFromDataBytes(item.empty() ? &kNone : item.data(), item.size()))
            taken = true;
        // A single-item format stops at the first item it accepts; refused ones before it are
        // passed over. With items refused, accepted and accepted, the third is not offered.
        if (taken && !format.supportsMultipleItems())
            break;
    }
    return taken;
}

bool ClipBoard::setFormat(const ClipBoardFormat& format)
{
    std::vector<ClipBoardFormat::Bytes> items;
    ClipBoardFormat::IOContext context{&items};
    if (!format.writeToContext(context))
        return false;
    std::vector<platform::Pasteboard::Entry> entries;
    // No items means no entry, so an empty file list makes the same write as clear().
    if (!items.empty())
        entries.push_back({format.getHandle().getType(), std::move(items)});
    return platform::Pasteboard::write(std::move(entries));
}

bool ClipBoard::containsFormat(const ClipBoardFormat& format)
{
    // For a process-local format a matching type isn't enough: this process also has to own the
    // pasteboard's content. getFormat applies the same test.
    if (format.isProcessLocal() && !platform::Pasteboard::isOwnedByThisProcess())
        return false;
    return platform::Pasteboard::contains(format.getHandle().getType());
}

bool ClipBoard::getFormat(ClipBoardFormat& format)
{
    if (!format.canAddItemsFromDataBytes())
        return false;
    if (format.isProcessLocal() && !platform::Pasteboard::isOwnedByThisProcess())
        return false;
    std::vector<ClipBoardFormat::Bytes> items;
    if (!platform::Pasteboard::read(format.getHandle().getType(), items))
        return false;
    return importExchangeData(format, items);
}

void ClipBoard::clear()
{
    platform::Pasteboard::write({});
}

} // namespace OV::UIA
