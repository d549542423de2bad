// The toolkit's resource records from any bytes: "PM  " and "FM  " manager tables, "FNT " font
// records, and the text, panel, text panel and selectable panel item records inside control
// records. Byte 0 picks the reader. A read must never crash; a record that reads writes back as
// bytes that read and write again to the same bytes.

#include "FuzzSupport.h"

#include <functional>

#include "gp/MemoryStream.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/PanelItemSelectable.h"
#include "qgl/PictureManager.h"

namespace {

// Byte 0 modulo 7 selects a record type, and check() runs the remaining bytes through read, write,
// read, write with two separate objects. The two written forms are compared with each other and
// never with the input, so a reader may normalise what it accepts. seeds() builds valid records
// with the same selector numbers as the switch in the entry point, so the two must change
// together.
fuzz::Bytes written(const std::function<void(OV::GP::Stream&)>& write)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 256);
    write(out);
    const auto size = static_cast<std::size_t>(out.getMemoryStorage().getPos64());
    const std::uint8_t* data = out.getMemoryStorage().getData();
    return fuzz::Bytes(data, data + size);
}

// Puts the selector in front of the record: reader 3 with bytes {a, b} gives {3, a, b}, and the
// entry point strips the first byte again.
fuzz::Bytes tagged(std::uint8_t reader, const fuzz::Bytes& record)
{
    fuzz::Bytes out{reader};
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

fuzz::Seeds seeds()
{
    OV::QGL::PictureManager pictures;
    OV::QGL::DETAIL::PictureEntry* entry = nullptr;
    // The second argument hands back the new entry, needed here to set its animation count; the
    // calls that pass null have no use for it.
    pictures.addResource(4, &entry);
    entry->setNumAnimations(3);
    pictures.addResource(9, nullptr);
    OV::QGL::FontManager fonts(nullptr);
    fonts.addResource(2, nullptr);
    // Two fonts, so that the seeds hold both a TrueType record and one that names a picture.
    OV::QGL::Font trueType;
    trueType.setMode(OV::QGL::Font::eModeTrueType);
    trueType.setFontHeight(12);
    OV::QGL::Font picture;
    picture.setStandardFontPictureID(5);
    OV::QGL::DETAIL::SelectableTextPanelItem item;
    // The escaped backslash makes this four characters, a, backslash, n and b, with no line feed
    // in it.
    item.setText("a\\nb");
    item.setDrawMode(OV::QGL::eDrawStretched);
    // One item supplies the last four seeds. The qualified calls bypass virtual dispatch, so each
    // writes the record of the named base class, while the plain item.write(s) writes the full
    // selectable item.
    return {
        {"pictures", tagged(0, written([&](OV::GP::Stream& s) { pictures.write(s); }))},
        {"fonts", tagged(1, written([&](OV::GP::Stream& s) { fonts.write(s); }))},
        {"truetype", tagged(2, written([&](OV::GP::Stream& s) { trueType.write(s); }))},
        {"picturefont", tagged(2, written([&](OV::GP::Stream& s) { picture.write(s); }))},
        {"text", tagged(3, written([&](OV::GP::Stream& s) { item.OV::QGL::DETAIL::TextItem::write(s); }))},
        {"panel", tagged(4, written([&](OV::GP::Stream& s) { item.OV::QGL::DETAIL::PanelItem::write(s); }))},
        {"textpanel", tagged(5, written([&](OV::GP::Stream& s) { item.OV::QGL::DETAIL::TextPanelItem::write(s); }))},
        {"selectable", tagged(6, written([&](OV::GP::Stream& s) { item.write(s); }))},
    };
}

// Reads the record into a fresh T; on success writes it and checks that the written bytes are a
// fixed point of reading and writing.
template <class T, class Make>
void check(const std::uint8_t* data, std::size_t size, Make make)
{
    // The input is const, so the stream works on a mutable copy that lives until check() returns.
    std::vector<std::uint8_t> bytes(data, data + size);
    OV::GP::MemoryStream in;
    in.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    auto first = make();
    // Refusing the input is a valid result and ends the check quietly.
    if (!first->read(in))
        return;
    const fuzz::Bytes once = written([&](OV::GP::Stream& s) { first->write(s); });
    fuzz::Bytes copy = once;
    OV::GP::MemoryStream again;
    again.init(OV::GP::IStorage::eAccessRead, copy.data(), copy.size());
    // A new object, so nothing the first one holds can hide a field missing from the written
    // bytes.
    auto second = make();
    // Here refusal is a failure, because these bytes came from the type's own writer.
    if (!second->read(again))
        __builtin_trap();
    if (written([&](OV::GP::Stream& s) { second->write(s); }) != once)
        __builtin_trap();
}

// Serves as the make argument of check() for types with a default constructor; FontManager needs
// an argument, so its case passes a lambda instead.
template <class T>
std::unique_ptr<T> fresh()
{
    return std::make_unique<T>();
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // At least the selector byte must be present, and since the limit includes it, a record has at
    // most 8191 bytes.
    if (size < 1 || size > 8192)
        return 0;
    const std::uint8_t* record = data + 1;
    const std::size_t length = size - 1;
    // The modulo gives every byte value a reader: 7 selects pictures like 0, and 255 leaves 3, the
    // text item. Only remainder 6 reaches the default case.
    switch (data[0] % 7) {
    case 0:
        check<OV::QGL::PictureManager>(record, length, fresh<OV::QGL::PictureManager>);
        break;
    case 1:
        check<OV::QGL::FontManager>(record, length, [] { return std::make_unique<OV::QGL::FontManager>(nullptr); });
        break;
    case 2:
        check<OV::QGL::Font>(record, length, fresh<OV::QGL::Font>);
        break;
    case 3:
        check<OV::QGL::DETAIL::TextItem>(record, length, fresh<OV::QGL::DETAIL::TextItem>);
        break;
    case 4:
        check<OV::QGL::DETAIL::PanelItem>(record, length, fresh<OV::QGL::DETAIL::PanelItem>);
        break;
    case 5:
        check<OV::QGL::DETAIL::TextPanelItem>(record, length, fresh<OV::QGL::DETAIL::TextPanelItem>);
        break;
    default:
        check<OV::QGL::DETAIL::SelectableTextPanelItem>(record, length, fresh<OV::QGL::DETAIL::SelectableTextPanelItem>);
        break;
    }
    return 0;
}
