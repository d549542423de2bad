// qglrc: compiles a JSON description of UI resources into an .orc container.
//
//   qglrc <description.json> <output.orc>   compile
//   qglrc --list <file.orc>                 read every record back with the toolkit's readers
//
// Description (every key optional; ids are unsigned 32-bit, 0 is refused):
//   "pictures":     [{"id", "file" (PNG, JPEG or TGA), "frames", "horizontal", "alpha",
//                     "vertResizable", "horzResizable", "fixed": [top, bottom, left, right]}]
//   "pictureTables":[{"id", "pictures": [picture ids]}]       "PM  " with the pictures' properties
//   "fontData":     [{"id", "file" (TTF)}]                    "TTFd"
//   "fonts":        [{"id", "mode" (0 picture, 2 TrueType), "picture", "selectionPicture",
//                     "cursorPicture", "fontData", "height", "textColour", "selectedTextColour",
//                     "selectionBackgroundColour", "cursorColour", "letterSpacing", "hinting"}]
//   "fontTables":   [{"id", "fonts": [font ids]}]             "FM  "
//   "forms":        [{"id", "background": {"drawMode", "colour", "picture"}, "width", "height",
//                     "resizable", "minWidth", "minHeight", "hint",
//                     "controls": [{"class", "altClass", "id", "rect": [l, t, r, b], "transparent",
//                                   "layoutFlags", "layer", "hint", ...the class's own fields}]}]
//                                                             "FRM "; see FormCompiler.cpp
// Colours are numbers or "0xAARRGGBB" texts. Files are named relative to the description's folder
// and must stay inside it. Every picture is decoded once here, so a broken file fails the build
// instead of showing nothing at run time.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FormCompiler.h"
#include "gp/MemoryStream.h"
#include "qgl/Controls/ListControl.h"
#include "qgl/Form.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "uia/Picture.h"
#include "uia/ResourceContainer.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

namespace {

using qglrc::Failure;

// Runs the toolkit's start-up calls once per process, on the first form that has to be read. The
// flag is set only after both calls have returned, so later forms skip them. Both readForm and the
// form branch of list go through here, because Form::read needs the toolkit up before it can
// create controls.
void bringUpToolkit()
{
    static bool up = false;
    if (!up) {
        OV::QGL::Lib::init();
        OV::QGL::ListControl::doRegister();
        up = true;
    }
}

// Reads a form record with the toolkit and returns false with the reason in "why", which stays
// untouched on success. The three checks run from coarse to fine: the read itself, then the number
// of controls, then the number of bytes used. The caller adds the form's id to the message.
bool readForm(const Bytes& bytes, std::size_t controls, std::string& why)
{
    bringUpToolkit();
    OV::GP::MemoryStream in;
    // init takes a pointer to mutable bytes, so the const has to be cast away; the stream is
    // opened for reading only.
    in.init(OV::GP::IStorage::eAccessRead, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    OV::QGL::Form form;
    if (!form.read(in)) {
        why = "the toolkit cannot read the record back";
        return false;
    }
    // A read that reports success may still hold fewer controls than were described. With 3
    // described and 2 created, the message is "read back 2 of 3 controls".
    if (form.getControls().size() != controls) {
        why = "read back " + std::to_string(form.getControls().size()) + " of " + std::to_string(controls) +
              " controls";
        return false;
    }
    // The stream position after the read shows how much the reader took. If a 200-byte record
    // leaves it at 180, writer and reader disagree about the layout, even though the read
    // succeeded.
    if (std::size_t(in.getMemoryStorage().getPos64()) != bytes.size()) {
        why = "the record holds bytes its reader does not take";
        return false;
    }
    return true;
}

// Runs a toolkit write method against a memory stream and returns what it wrote. Picture entries,
// picture tables, fonts and font tables all pass through here, so a failed write becomes a Failure
// in one place.
Bytes written(const std::function<bool(OV::GP::Stream&)>& write)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 4096);
    if (!write(out))
        throw Failure("a record could not be written");
    // The position after writing is the length of the record, so only those bytes are taken and
    // not the whole buffer. They are copied into a vector because the stream ends with this
    // function.
    const auto size = static_cast<std::size_t>(out.getMemoryStorage().getPos64());
    const std::uint8_t* data = out.getMemoryStorage().getData();
    return Bytes(data, data + size);
}

// Returns the item's "id", or throws with "what" naming the kind of item. The order of the tests
// matters: indexing a const json object with an absent key is undefined, so contains comes first,
// and the type test comes before the value is fetched.
std::uint32_t idOf(const json& item, const char* what)
{
    // The value is compared as 64 bits before it is narrowed. Fetched directly as 32 bits,
    // 4294967296 would wrap to 0 and 4294967297 to 1. Negative numbers, fractions and quoted
    // numbers fail is_number_unsigned.
    if (!item.contains("id") || !item["id"].is_number_unsigned() || item["id"].get<std::uint64_t>() == 0 ||
        item["id"].get<std::uint64_t>() > 0xFFFFFFFFull)
        throw Failure(std::string(what) + ": \"id\" must be a number from 1 to 4294967295");
    return item["id"].get<std::uint32_t>();
}

// Takes a colour as a number or a text, and returns the fallback only when the key is absent. A
// key that is present with an unusable value is an error, not a silent default.
std::uint32_t colourOf(const json& item, const char* key, std::uint32_t fallback)
{
    if (!item.contains(key))
        return fallback;
    const json& value = item[key];
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFull)
        return value.get<std::uint32_t>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::size_t used = 0;
        // Base 0 lets the prefix choose the base: "0xFF000000" is hexadecimal and gives
        // 4278190080, plain digits are decimal, and a leading 0 means octal, so "010" is 8. Text
        // that does not start with a number makes stoull throw its own exception, which main
        // reports.
        const unsigned long long parsed = std::stoull(text, &used, 0);
        // "used" counts the characters parsed, so trailing text is refused: "0xFFzz" stops after 4
        // of its 6 characters.
        if (used == text.size() && parsed <= 0xFFFFFFFFull)
            return static_cast<std::uint32_t>(parsed);
    }
    throw Failure(std::string("\"") + key + "\" is not a 32-bit colour");
}

// T follows the type of the fallback, so a call with a plain 0 must name std::uint32_t or it would
// fetch an int. A present value of an incompatible type makes get throw instead of giving the
// fallback.
template <class T>
T valueOr(const json& item, const char* key, T fallback)
{
    return item.contains(key) ? item[key].get<T>() : fallback;
}

// A file named by the description: relative, and inside the description's folder.
Bytes readFile(const fs::path& base, const json& item, const char* what)
{
    if (!item.contains("file") || !item["file"].is_string())
        throw Failure(std::string(what) + ": \"file\" is missing");
    const fs::path named = fs::path(item["file"].get<std::string>());
    if (named.is_absolute())
        throw Failure(std::string(what) + ": \"" + named.string() + "\" must be relative to the description");
    // Both paths are resolved before they are compared, so "." and ".." parts and existing
    // symbolic links are already worked out and "../x.png" cannot pass as a name inside the
    // folder.
    const fs::path root = fs::weakly_canonical(base);
    const fs::path full = fs::weakly_canonical(base / named);
    // Compares whole path components, not characters. For the root /a/b, the file /a/b/pics/x.png
    // matches the root to its end, while /a/bc/x.png differs at the second name and is refused.
    const auto [rootEnd, fullAt] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    if (rootEnd != root.end())
        throw Failure(std::string(what) + ": \"" + named.string() + "\" lies outside the description's folder");
    std::ifstream in(full, std::ios::binary);
    if (!in)
        throw Failure(std::string(what) + ": cannot read " + full.string());
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        throw Failure(std::string(what) + ": " + full.string() + " is empty");
    return bytes;
}

// The toolkit's own reader takes the record back: every control must be created and read, and
// the record must end where the form's last control ends.
void checkFormReadsBack(std::uint32_t id, const Bytes& bytes, std::size_t controls)
{
    std::string why;
    if (!readForm(bytes, controls, why))
        throw Failure("form " + std::to_string(id) + ": " + why);
}

// Adds the records to "out" section by section. The order is needed: picture tables look up
// properties gathered from the pictures, and font tables look up ids gathered from the fonts.
// Absent sections count as empty arrays, and any error leaves by exception.
void compile(const json& description, const fs::path& base, OV::UIA::ResourceContainerWriter& out)
{
    // Pictures: their bytes as "XTGA", their properties kept for the tables.
    OV::QGL::PictureManager pictureProperties;
    for (const json& item : description.value("pictures", json::array())) {
        const std::uint32_t id = idOf(item, "picture");
        Bytes bytes = readFile(base, item, "picture");
        OV::GP::MemoryStream in;
        in.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
        OV::UIA::Picture decoded;
        // Decoding serves as a check and supplies the default for "alpha"; the record itself gets
        // the file's bytes unchanged.
        if (!decoded.readDetect(in, 0, true))
            throw Failure("picture " + std::to_string(id) + ": not a PNG, JPEG or TGA picture");
        OV::QGL::DETAIL::PictureEntry* entry = nullptr;
        // addResource hands back the new entry through the pointer and returns false for an id it
        // already holds, which is how a second description of a picture is caught.
        if (!pictureProperties.addResource(id, &entry))
            throw Failure("picture " + std::to_string(id) + " is described twice");
        entry->setAlphaChannel(valueOr(item, "alpha", decoded.hasAlphaChannel()));
        entry->setHorizontalAnimation(valueOr(item, "horizontal", false));
        entry->setNumAnimations(valueOr<std::uint32_t>(item, "frames", 0));
        entry->setVertResizable(valueOr(item, "vertResizable", false));
        entry->setHorzResizable(valueOr(item, "horzResizable", false));
        if (item.contains("fixed")) {
            // The four numbers are positional: [1, 2, 3, 4] means top 1, bottom 2, left 3 and
            // right 4. A shorter or longer list is refused before it is indexed.
            const auto fixed = item["fixed"].get<std::vector<std::int32_t>>();
            if (fixed.size() != 4)
                throw Failure("picture " + std::to_string(id) + ": \"fixed\" needs top, bottom, left, right");
            entry->setFixedTop(fixed[0]);
            entry->setFixedBottom(fixed[1]);
            entry->setFixedLeft(fixed[2]);
            entry->setFixedRight(fixed[3]);
        }
        out.add("XTGA", id, bytes.data(), bytes.size());
    }
    for (const json& table : description.value("pictureTables", json::array())) {
        const std::uint32_t id = idOf(table, "picture table");
        // Each table gets a manager of its own holding just the pictures it lists, while
        // pictureProperties keeps every described picture for all tables.
        OV::QGL::PictureManager listed;
        for (const json& pictureID : table.value("pictures", json::array())) {
            const auto picture = pictureID.get<std::uint32_t>();
            const OV::QGL::DETAIL::PictureEntry* source = pictureProperties.findEntry(picture);
            if (source == nullptr)
                throw Failure("picture table " + std::to_string(id) + " lists the undescribed picture " +
                              std::to_string(picture));
            OV::QGL::DETAIL::PictureEntry* entry = nullptr;
            listed.addResource(picture, &entry);
            // The properties move from the shared entry to the table's entry by being written to
            // bytes and read back, so whatever the entry's own write and read cover is carried
            // over without naming each property here.
            Bytes properties = written([&](OV::GP::Stream& s) { return source->write(s); });
            OV::GP::MemoryStream in;
            in.init(OV::GP::IStorage::eAccessRead, properties.data(), properties.size());
            entry->read(in);
        }
        const Bytes bytes = written([&](OV::GP::Stream& s) { return listed.write(s); });
        out.add("PM  ", id, bytes.data(), bytes.size());
    }
    for (const json& item : description.value("fontData", json::array())) {
        const std::uint32_t id = idOf(item, "font data");
        // This limit is 24 bits, tighter than the 32 bits idOf accepts, so 16777215 passes and
        // 16777216 is refused.
        if (id > 0xFFFFFF)
            throw Failure("font data " + std::to_string(id) + ": ids above 16777215 cannot be sized");
        const Bytes bytes = readFile(base, item, "font data");
        out.add("TTFd", id, bytes.data(), bytes.size());
    }
    std::map<std::uint32_t, bool> fontIDs;
    for (const json& item : description.value("fonts", json::array())) {
        const std::uint32_t id = idOf(item, "font");
        OV::QGL::Font font;
        const auto mode = valueOr<std::uint32_t>(item, "mode", 0);
        if (mode != 0 && mode != 2)
            throw Failure("font " + std::to_string(id) + ": \"mode\" must be 0 (picture) or 2 (TrueType)");
        const auto height = valueOr<std::int32_t>(item, "height", 10);
        // The height range applies to mode 2 only; a picture font keeps whatever height it was
        // given, or 10 when there is none.
        if (mode == 2 && (height < 1 || height > 255))
            throw Failure("font " + std::to_string(id) + ": \"height\" must be 1 to 255 pixels");
        font.setMode(static_cast<OV::QGL::Font::eMode>(mode));
        font.setStandardFontPictureID(valueOr<std::uint32_t>(item, "picture", 0));
        font.setSelectionFontPictureID(valueOr<std::uint32_t>(item, "selectionPicture", 0));
        font.setCursorPictureID(valueOr<std::uint32_t>(item, "cursorPicture", 0));
        font.setFontResourceID(valueOr<std::uint32_t>(item, "fontData", 1), 0);
        font.setFontHeight(height);
        font.setTextColour(colourOf(item, "textColour", 0xFF000000u));
        font.setSelectedTextColour(colourOf(item, "selectedTextColour", 0x00000000u));
        font.setSelectionBackgroundColour(colourOf(item, "selectionBackgroundColour", 0xFFFFFFFFu));
        font.setCursorColour(colourOf(item, "cursorColour", 0xFF000000u));
        font.setLetterSpacing(static_cast<OV::QGL::Font::eLetterSpacing>(valueOr<std::uint32_t>(item, "letterSpacing", 3)));
        font.setHintingMode(static_cast<OV::QGL::Font::eHintingMode>(valueOr<std::uint32_t>(item, "hinting", 3)));
        const Bytes bytes = written([&](OV::GP::Stream& s) { return font.write(s); });
        out.add("FNT ", id, bytes.data(), bytes.size());
        // Remembers the id so that the font tables below can refuse a font that was not described.
        fontIDs[id] = true;
    }
    for (const json& table : description.value("fontTables", json::array())) {
        const std::uint32_t id = idOf(table, "font table");
        OV::QGL::FontManager listed(nullptr);
        for (const json& fontID : table.value("fonts", json::array())) {
            const auto font = fontID.get<std::uint32_t>();
            if (fontIDs.count(font) == 0)
                throw Failure("font table " + std::to_string(id) + " lists the undescribed font " + std::to_string(font));
            // No entry properties are set here, unlike in the picture tables, so the entry pointer
            // is not asked for.
            listed.addResource(font, nullptr);
        }
        const Bytes bytes = written([&](OV::GP::Stream& s) { return listed.write(s); });
        out.add("FM  ", id, bytes.data(), bytes.size());
    }
    std::map<std::uint32_t, bool> formIDs;
    for (const json& item : description.value("forms", json::array())) {
        const std::uint32_t id = idOf(item, "form");
        // emplace leaves an existing key alone and returns false in "second", so a repeated id is
        // caught before its form is compiled.
        if (!formIDs.emplace(id, true).second)
            throw Failure("form " + std::to_string(id) + " is described twice");
        const Bytes bytes = qglrc::compileForm(item);
        // The expected number of controls comes from the description, not from the compiled bytes,
        // so a control lost by the compiler shows up as well. A form without "controls" must read
        // back with 0.
        checkFormReadsBack(id, bytes, item.value("controls", json::array()).size());
        out.add("FRM ", id, bytes.data(), bytes.size());
    }
}

// Reads every record of a container back and prints one line per record.
int list(const fs::path& path)
{
    OV::UIA::ResourceContainer container;
    OV::UIA::ResourceMap map;
    // Both steps must succeed before the walk starts; the loop below then takes the record headers
    // straight from the container's bytes.
    if (!container.openRead(path) || !container.mapResources(map)) {
        std::fprintf(stderr, "qglrc: %s is not a readable resource container\n", path.string().c_str());
        return 1;
    }
    const auto* base = static_cast<const std::uint8_t*>(container.data());
    std::size_t at = 24;
    int failures = 0;
    // Each record is a 12-byte header of type, id and size, followed directly by its data. A
    // record at 24 with size 100 has its data at 36, and the next header is at 136.
    while (at + 12 <= container.length()) {
        // Copies the four bytes out instead of casting the pointer, because records follow each
        // other without padding and a header may start at an unaligned offset.
        auto word = [&](std::size_t offset) {
            std::uint32_t v;
            std::memcpy(&v, base + offset, 4);
            return v;
        };
        const std::uint32_t type = word(at);
        const std::uint32_t id = word(at + 4);
        const std::uint32_t size = word(at + 8);
        // The type's highest byte is its first letter, so 0x46524D20 prints as "FRM ". The closing
        // 0 makes it a C string for printf.
        const char tag[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
        OV::GP::MemoryStream in;
        in.init(OV::GP::IStorage::eAccessRead, const_cast<std::uint8_t*>(base + at + 12), size);
        // These defaults stand for types without a branch below, such as "TTFd": they are listed
        // by size and count as readable.
        std::string what = "bytes";
        bool ok = true;
        if (type == OV::UIA::resourceTypeCode("XTGA")) {
            OV::UIA::Picture picture;
            ok = picture.readDetect(in, 0, true);
            what = std::to_string(picture.getWidth()) + "x" + std::to_string(picture.getHeight()) + " picture";
        } else if (type == OV::UIA::resourceTypeCode("PM  ")) {
            OV::QGL::PictureManager table;
            ok = table.read(in);
            what = std::to_string(table.getEntries().size()) + " pictures";
        } else if (type == OV::UIA::resourceTypeCode("FM  ")) {
            OV::QGL::FontManager table(nullptr);
            ok = table.read(in);
            what = std::to_string(table.getEntries().size()) + " fonts";
        } else if (type == OV::UIA::resourceTypeCode("FNT ")) {
            OV::QGL::Font font;
            ok = font.read(in);
            what = "font, mode " + std::to_string(font.getMode());
        } else if (type == OV::UIA::resourceTypeCode("FRM ")) {
            OV::QGL::Form form;
            bringUpToolkit();
            ok = form.read(in);
            what = "form of " + std::to_string(form.getControls().size()) + " controls";
        }
        std::printf("%s %u: %u bytes, %s%s\n", tag, id, size, what.c_str(), ok ? "" : " (unreadable)");
        // An unreadable record is counted and the walk goes on, so one run shows every failure;
        // the count decides the exit code at the end.
        failures += ok ? 0 : 1;
        at += 12 + size;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

// Exit codes are 0 for success, 1 for a failed compile or listing, and 2 for wrong usage.
int main(int argc, char** argv)
{
    // Tested before the compile path because both forms have three arguments; otherwise "--list"
    // would be taken as the name of a description.
    if (argc == 3 && std::string(argv[1]) == "--list")
        return list(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: qglrc <description.json> <output.orc>\n       qglrc --list <file.orc>\n");
        return 2;
    }
    try {
        const fs::path descriptionPath(argv[1]);
        std::ifstream in(descriptionPath);
        if (!in)
            throw Failure("cannot read " + descriptionPath.string());
        const json description = json::parse(in);
        OV::UIA::ResourceContainerWriter out(OV::GP::Endian::eLittleEndian);
        // A bare name such as "ui.json" has an empty parent path, so "." stands in and files are
        // looked up in the current folder.
        compile(description, descriptionPath.parent_path().empty() ? fs::path(".") : descriptionPath.parent_path(),
                out);
        // The output path is first used here, after compile has finished, so a description that
        // fails leaves an existing output file untouched.
        if (!out.writeFile(argv[2]))
            throw Failure(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        // Failure, JSON errors, filesystem errors and the number parser's exceptions all derive
        // from std::exception, so each ends as one line on stderr.
        std::fprintf(stderr, "qglrc: %s\n", e.what());
        return 1;
    }
    return 0;
}
