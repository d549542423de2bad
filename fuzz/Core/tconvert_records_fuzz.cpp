// The conversion library's answers: prepare reports, progress lines and object records built
// from any bytes (texts of any UTF-16 code units, lone surrogates and null pointers included,
// any counts) go through the bridge's adapters. Every object read must survive being handed
// back to the library and read again unchanged.

#include "FuzzSupport.h"

#include "Core/TConvert/SamplerObject.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

namespace lib = super_private_interface_to_sample_import_lib;

// Turns the fuzz bytes into typed values in the order they are asked for. Reads past the end give
// 0, so an empty input still fills every field, and inserting or reordering a read changes what
// all later bytes mean.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint32_t word()
    {
        // The lowest byte comes first: 01 02 00 00 reads as 0x0201.
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    // Null for a length byte of 255; otherwise that many code units (at most 40).
    const char16_t* text(std::deque<std::u16string>& storage)
    {
        const std::uint8_t length = byte();
        if (length == 255)
            return nullptr;
        std::u16string units;
        // The modulo folds long length bytes back: 40 gives 40 units, 41 an empty but non-null
        // text, 254 gives 8.
        for (int i = 0; i < length % 41; ++i) {
            const char16_t unit = static_cast<char16_t>(byte() | (byte() << 8));
            // A zero unit would end the text early for readers that stop at the terminator, so it
            // becomes a question mark.
            units.push_back(unit == 0 ? u'?' : unit);
        }
        // Callers keep the returned pointers while more texts are added. A deque leaves its
        // existing elements in place on push_back; a vector could move them, and short strings
        // keep their characters inside the object.
        storage.push_back(std::move(units));
        return storage.back().c_str();
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("zeros", fuzz::Bytes(64, 0));
    fuzz::Bytes texts(200, 3);
    // The leading 2 gives two records, and each length byte of 3 after it a three-unit text of
    // 0x0303; the reads use 124 of the 200 bytes.
    texts[0] = 2;
    out.emplace_back("texts", texts);
    out.emplace_back("nulls", fuzz::Bytes(120, 255));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    std::deque<std::u16string> storage;
    const int count = in.byte() % 5;

    std::vector<lib::CSamplerObject> records(static_cast<std::size_t>(count));
    for (lib::CSamplerObject& r : records) {
        std::memset(&r, 0, sizeof r);
        r.path = in.text(storage);
        r.name = in.text(storage);
        r.idP = in.word();
        r.type = in.word();
        r.convert = in.byte();
        r.text3 = in.text(storage);
        r.text6 = in.text(storage);
        r.hasSubObjects = in.byte();
        r.inContainerPane = in.byte();
    }
    std::vector<lib::CProgressInfo> lines(static_cast<std::size_t>(count));
    for (lib::CProgressInfo& line : lines) {
        std::memset(&line, 0, sizeof line);
        const std::uint32_t bits = in.word();
        // Copying raw bits lets any float pattern through, NaN and infinities included.
        std::memcpy(&line.value, &bits, sizeof bits);
        line.text = in.text(storage);
        line.first = in.byte();
    }
    std::vector<const char16_t*> todo(static_cast<std::size_t>(count));
    for (const char16_t*& item : todo)
        item = in.text(storage);
    lib::CPrepareInfo prepare{todo.data(), count, in.text(storage)};

    TConvert::CallbackRecord callbacks;
    callbacks.prepare = [&](PrepareInfo* info, void*) { return static_cast<int>(info->todo.size()); };
    callbacks.progress = [&](ProgressInfo* converted, int n, int, void*) {
        // Compared as bytes because a NaN never equals itself.
        for (int i = 0; i < n; ++i)
            if (std::memcmp(&converted[i].value, &lines[static_cast<std::size_t>(i)].value, sizeof(float)) != 0)
                std::abort();
        return 1;
    };
    callbacks.completion = [&](SamplerObject* objects, int n, void*) {
        for (int i = 0; objects != nullptr && i < n; ++i) {
            // The record made by toRecord may point into this storage, so it has to live until
            // fromRecord has read the record.
            std::deque<std::u16string> again;
            const lib::CSamplerObject back = TConvert::toRecord(objects[i], again);
            if (!(TConvert::fromRecord(back) == objects[i]))
                std::abort();
        }
        return 1;
    };
    // The prepare callback returns the size of the converted list, so this fails if the bridge
    // drops or adds an item, null texts included.
    if (TConvert::bridgePrepare(&prepare, &callbacks) != count)
        std::abort();
    TConvert::bridgeProgress(lines.data(), count, 0, &callbacks);
    // With a count of 0 the bridge gets a null array, which is why the completion callback tests
    // the pointer before its loop.
    TConvert::bridgeFinish(count > 0 ? records.data() : nullptr, count, &callbacks);
    return 0;
}
