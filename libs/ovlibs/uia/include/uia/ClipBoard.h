#pragma once
// ClipBoard: the system clipboard, read and written through format objects. A format names its
// type with a handle and turns its content into items of bytes and back: text, file lists, raw
// data of the program's own types, and the internal format that passes in-process drag data by
// reference. Formats whose content means something only inside this process are never taken
// from another program's clipboard. Without a display the clipboard is process-local. Main
// thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gp/FileName.h"

namespace OV::UIA {

class ClipBoardFormatHandle {
public:
    static constexpr const char* s_StdFormatPrefix = "orvane.";
    static constexpr const char* s_StdTextFormat = "orvane.unicodetext";
    static constexpr const char* s_StdFileListFormat = "orvane.filelist";

    explicit ClipBoardFormatHandle(std::string type) : m_type(std::move(type)) {}
    const std::string& getType() const noexcept { return m_type; }

private:
    std::string m_type;
};

class ClipBoardFormat {
public:
    using Bytes = std::vector<std::uint8_t>;
    // The items a format writes, one block of bytes each.
    struct IOContext {
        std::vector<Bytes>* items = nullptr;
    };

    explicit ClipBoardFormat(const ClipBoardFormatHandle& handle) noexcept : m_handle(&handle) {}
    virtual ~ClipBoardFormat() = default;

    const ClipBoardFormatHandle& getHandle() const noexcept { return *m_handle; }

    virtual bool readFromContext(IOContext& context) = 0;
    // Fails without an item list.
    virtual bool writeToContext(IOContext& context) const = 0;
    virtual bool canAddItemsFromDataBytes() const { return false; }
    virtual bool addItemFromDataBytes(const std::uint8_t* bytes, std::size_t length);
    virtual bool supportsMultipleItems() const { return false; }
    virtual void reserveItems(std::size_t) {}
    // Content that holds addresses, or that only this process may hand to itself.
    virtual bool isProcessLocal() const { return false; }

private:
    const ClipBoardFormatHandle* m_handle;
};

// Content of one block of bytes.
class RawDataClipBoardFormat : public ClipBoardFormat {
public:
    using ClipBoardFormat::ClipBoardFormat;

    bool readFromContext(IOContext&) override { return true; }
    bool writeToContext(IOContext& context) const override;
    bool canAddItemsFromDataBytes() const override { return true; }
    bool addItemFromDataBytes(const std::uint8_t* bytes, std::size_t length) override
    {
        return readRawData(bytes, length);
    }

    virtual bool readRawData(const std::uint8_t* bytes, std::size_t length) = 0;
    virtual void writeRawData(std::uint8_t* destination) const = 0;
    virtual std::size_t getRawDataSize() const = 0;
};

// UTF-8 text. Read text ends at a zero byte, loses a leading byte-order mark and has its CR LF
// line ends turned into CR; bytes that are no UTF-8 become '?'.
class TextClipBoardFormat : public RawDataClipBoardFormat {
public:
    TextClipBoardFormat();

    const std::string& getValue() const noexcept { return m_value; }
    void setValue(const std::string& value) { m_value = value; }

    bool readRawData(const std::uint8_t* bytes, std::size_t length) override;
    void writeRawData(std::uint8_t* destination) const override;
    std::size_t getRawDataSize() const override { return m_value.size(); }
    // An empty text is not taken.
    bool addItemFromDataBytes(const std::uint8_t* bytes, std::size_t length) override;

private:
    std::string m_value;
};

// File names, one file URL per item; items that are no file URL are skipped.
class FileListClipBoardFormat : public ClipBoardFormat {
public:
    FileListClipBoardFormat();

    const std::vector<GP::FileName>& getFileNames() const noexcept { return m_names; }
    void setFileNames(std::vector<GP::FileName> names) { m_names = std::move(names); }

    bool readFromContext(IOContext&) override { return false; }
    bool writeToContext(IOContext& context) const override;
    bool canAddItemsFromDataBytes() const override { return true; }
    // Always true: an item that names no file is skipped.
    bool addItemFromDataBytes(const std::uint8_t* bytes, std::size_t length) override;
    bool supportsMultipleItems() const override { return true; }
    void reserveItems(std::size_t count) override { m_names.reserve(m_names.size() + count); }

private:
    std::vector<GP::FileName> m_names;
};

// In-process drag data by reference: the data and the window the drag started from. Its type
// carries a random UUID made once per process, and it is read only from this process's own
// clipboard or drag, so no other program can hand it addresses.
class InternalClipBoardFormat : public RawDataClipBoardFormat {
public:
    InternalClipBoardFormat();

    void setValue(void* data, void* window) noexcept
    {
        m_data = data;
        m_window = window;
    }
    void* getData() const noexcept { return m_data; }
    void* getWindow() const noexcept { return m_window; }

    // Exactly 16 bytes: the two addresses in that order.
    bool readRawData(const std::uint8_t* bytes, std::size_t length) override;
    void writeRawData(std::uint8_t* destination) const override;
    std::size_t getRawDataSize() const override { return 16; }
    bool isProcessLocal() const override { return true; }

    static const ClipBoardFormatHandle& handle();

private:
    void* m_data = nullptr;
    void* m_window = nullptr;
};

// Offers items, in order, to a format as it reads them (a format of one item stops at the first
// it takes); whether it took any.
bool importExchangeData(ClipBoardFormat& format, const std::vector<ClipBoardFormat::Bytes>& items);

class ClipBoard {
public:
    ClipBoard() = delete;
    // False when the clipboard holds nothing in that format.
    static bool getFormat(ClipBoardFormat& format);
    // Replaces the whole clipboard with the format's items.
    static bool setFormat(const ClipBoardFormat& format);
    static bool containsFormat(const ClipBoardFormat& format);
    static void clear();
};

} // namespace OV::UIA
