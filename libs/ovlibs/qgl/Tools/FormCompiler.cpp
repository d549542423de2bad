// Form records field by field. Each control class's record is a table of fields in stream order;
// record versions are constants (the newest each reader takes), and nested records (panel items,
// text panels, picture references, the scrollable pane) are tables of their own. A field's JSON
// key is its name; a field without a key takes its default. Every object is checked for keys no
// table names, so a typing error fails the build instead of silently taking a default.

#include "FormCompiler.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace qglrc {
namespace {

using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Little-endian, as the application module's resources are read.
class Out {
public:
    void u8(std::uint8_t v) { m_bytes.push_back(v); }
    // Shifting the value puts the lowest byte first whatever the byte order of the build machine:
    // 0x01020304 goes out as 04 03 02 01.
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
    void s32(std::int32_t v) { u32(std::uint32_t(v)); }
    // Copies the bit pattern rather than converting the number: 1.0f is 0x3F800000 and goes out as
    // 00 00 80 3F.
    void f32(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // The low word goes before the high one, so that the eight bytes are little-endian as a whole:
    // 1.0 becomes six zero bytes, then F0 3F.
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    // The prefix counts bytes, not characters, and no terminator follows: "%g" becomes 02 00 00 00
    // 25 67, and an empty text is just four zero bytes.
    void string(const std::string& s)
    {
        u32(std::uint32_t(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    }
    // Moves the buffer out, so this has to be the last call on an Out.
    Bytes take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
};

// A kind decides both which JSON is accepted and which bytes are written. A new kind needs its own
// branch in writeField, whose default case writes nothing, and one in collectKeys if it reads keys
// other than the field's name.
enum class Kind {
    Constant, // a u32 written as it stands (record versions, reference versions)
    Bool,
    U32,
    S32,
    F32,
    Colour,
    String,
    Rect,    // four s32: left, top, right, bottom
    Record,  // a nested record, its fields in an object of their own under the key
    Inline,  // a nested record whose fields sit in the same object
    Range,   // "min" and "max" in the width the value edit's "valueMode" asks for
    Entries, // the popup menu's entries
};

struct Schema;

// name is null for Constant, Inline and Range, which have no key of their own, and record is set
// just for Record and Inline. fallback holds a constant's value; for the keyed kinds it passes
// through the same checks as a given value, so its JSON type has to suit the kind.
struct Field {
    const char* name;
    Kind kind;
    json fallback = nullptr;
    const Schema* record = nullptr;
};

// The order of the list is the byte order of the record. Moving, adding or dropping a field shifts
// the bytes behind it, and a reader expecting the old order would take them for other fields.
struct Schema {
    std::vector<Field> fields;
};

// Names the place in error messages: context form 3 and name width give form 3: "width".
std::string where(const std::string& context, const char* name)
{
    return context + ": \"" + name + "\"";
}

// Returns a whole number within lo..hi or throws a Failure naming the place. A number written as
// 1.0 is refused, since JSON holds it as floating point. hi must not be negative: it is compared
// as unsigned, and negative values skip that test.
std::int64_t integerOf(const json& value, const std::string& what, std::int64_t lo, std::int64_t hi)
{
    if (!value.is_number_integer())
        throw Failure(what + " must be a whole number");
    const bool negative = value.is_number_unsigned() ? false : value.get<std::int64_t>() < 0;
    // Compared as unsigned before the conversion to signed, because 18446744073709551615 would
    // otherwise turn into -1 and be reported as too small rather than too large.
    if (!negative && value.get<std::uint64_t>() > std::uint64_t(hi))
        throw Failure(what + " must be at most " + std::to_string(hi));
    const std::int64_t v = negative ? value.get<std::int64_t>() : std::int64_t(value.get<std::uint64_t>());
    if (v < lo)
        throw Failure(what + " must be at least " + std::to_string(lo));
    return v;
}

// Takes a number or a text. Base 0 lets the text's prefix choose the base, so "0xFF8000" is
// hexadecimal, "255" decimal and "010" octal, which gives 8.
std::uint32_t colourValue(const json& value, const std::string& what)
{
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::size_t used = 0;
        unsigned long long parsed = 0;
        try {
            parsed = std::stoull(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        // used must cover the whole text, or "0xFFzz" would pass as 0xFF. After a failed parse
        // used is 0, which equals the size of an empty text, hence the separate test for that.
        if (used == text.size() && !text.empty() && parsed <= 0xFFFFFFFFull)
            return std::uint32_t(parsed);
        throw Failure(what + " is not a 32-bit colour");
    }
    return std::uint32_t(integerOf(value, what, 0, 0xFFFFFFFFll));
}

// Gathers the keys allowed in one JSON object. Inline records add theirs, because their fields sit
// in the same object; a Record adds just its own name, as its inner keys are checked when
// writeRecord reaches that object. Constants have no name and add nothing.
void collectKeys(const Schema& schema, std::set<std::string>& keys)
{
    for (const Field& field : schema.fields) {
        if (field.kind == Kind::Inline)
            collectKeys(*field.record, keys);
        else if (field.kind == Kind::Range) {
            keys.insert("min");
            keys.insert("max");
        } else if (field.name != nullptr)
            keys.insert(field.name);
    }
}

// Expects a JSON object; the callers test for that first. One unknown key is enough to stop the
// build.
void checkKeys(const json& object, const std::set<std::string>& known, const std::string& context)
{
    for (const auto& [key, value] : object.items())
        if (known.count(key) == 0)
            throw Failure(context + ": unknown field \"" + key + "\"");
}

// Declared ahead because writeField and writeRecord call each other for nested records. How deep
// that goes is set by the tables, not by the JSON.
void writeRecord(const Schema& schema, const json& object, const std::string& context, Out& out);

// Appends the bytes of one field. The object's keys must have been checked already, since a field
// looks only at its own. A Failure can leave a half-written record in out, which does no harm as
// long as the exception carries on past the owner of out, as it does in compileForm.
void writeField(const Field& field, const json& object, const std::string& context, Out& out)
{
    if (field.kind == Kind::Constant) {
        out.u32(field.fallback.get<std::uint32_t>());
        return;
    }
    // Calls writeField for each inner field instead of writeRecord, which would check the shared
    // object against the inner table alone and refuse the enclosing record's keys.
    if (field.kind == Kind::Inline) {
        // The enclosing record checked the object's keys for both.
        for (const Field& inner : field.record->fields)
            writeField(inner, object, context, out);
        return;
    }
    if (field.kind == Kind::Range) {
        // The value edit's range follows its mode: whole numbers for int, note and channel,
        // doubles for double, floats for float; other modes store none.
        const auto mode = object.contains("valueMode") ? integerOf(object["valueMode"], context, 0, 0xFFFFFFFFll) : 0;
        // Fetches one end of the range as a double, which holds each 32-bit whole number exactly,
        // so the test for whole numbers below loses nothing.
        auto bound = [&](const char* key, double fallback) {
            if (!object.contains(key))
                return fallback;
            if (!object[key].is_number())
                throw Failure(where(context, key) + " must be a number");
            return object[key].get<double>();
        };
        // Without bounds, modes 0 and 4 get 0 to 1 and the others 0 to 127. The mode defaults to 0
        // above, which must agree with the default of "valueMode" in kValueEdit, or the range
        // would be written in a width the stored mode does not announce.
        const double lo = bound("min", 0.0);
        const double hi = bound("max", mode == 0 || mode == 4 ? 1.0 : 127.0);
        // Both ends are tested before either is written. A bound of 0.5 fails here instead of
        // being cut to 0, and one beyond 32 bits fails before the cast, whose result would be
        // undefined.
        if (mode == 1 || mode == 2 || mode == 3) {
            for (double v : {lo, hi})
                if (v != std::floor(v) || v < double(std::numeric_limits<std::int32_t>::min()) ||
                    v > double(std::numeric_limits<std::int32_t>::max()))
                    throw Failure(context + ": \"min\" and \"max\" must be 32-bit whole numbers in this value mode");
            out.s32(std::int32_t(lo));
            out.s32(std::int32_t(hi));
        } else if (mode == 4) {
            out.f64(lo);
            out.f64(hi);
        } else if (mode == 0) {
            out.f32(float(lo));
            out.f32(float(hi));
        } else if (object.contains("min") || object.contains("max")) {
            // In the remaining modes the record has no place for a range, so bounds given in the
            // JSON are an error rather than being dropped unnoticed.
            throw Failure(context + ": value mode " + std::to_string(mode) + " stores no range");
        }
        return;
    }
    // The key is looked up only after contains: on a const object, operator[] with a missing key
    // is undefined behaviour in this JSON library.
    const bool given = object.contains(field.name);
    const json& value = given ? object[field.name] : field.fallback;
    const std::string what = where(context, field.name);
    switch (field.kind) {
    case Kind::Bool:
        if (!value.is_boolean())
            throw Failure(what + " must be true or false");
        // One byte, unlike the four-byte integers, so changing a field between Bool and U32 moves
        // what follows by three bytes.
        out.u8(value.get<bool>() ? 1 : 0);
        break;
    case Kind::U32:
        out.u32(std::uint32_t(integerOf(value, what, 0, 0xFFFFFFFFll)));
        break;
    case Kind::S32:
        out.s32(std::int32_t(integerOf(value, what, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max())));
        break;
    // Whole numbers are accepted as well as fractions, so 1 and 1.0 write the same four bytes.
    case Kind::F32:
        if (!value.is_number())
            throw Failure(what + " must be a number");
        out.f32(value.get<float>());
        break;
    case Kind::Colour:
        out.u32(colourValue(value, what));
        break;
    case Kind::String:
        if (!value.is_string())
            throw Failure(what + " must be a text");
        out.string(value.get<std::string>());
        break;
    // Sixteen bytes in the order of the array. Each edge is held to a million either way, far
    // inside the 32-bit range.
    case Kind::Rect: {
        if (!value.is_array() || value.size() != 4)
            throw Failure(what + " needs left, top, right, bottom");
        for (const json& v : value)
            out.s32(std::int32_t(integerOf(v, what, -1000000, 1000000)));
        break;
    }
    case Kind::Record:
        if (!value.is_object())
            throw Failure(what + " must be an object");
        // The context grows with the nesting, so an error deep inside reads like form 3, control 5
        // (Label).textPanel: "font".
        writeRecord(*field.record, value, context + "." + field.name, out);
        break;
    case Kind::Entries: {
        if (!value.is_array())
            throw Failure(what + " must be a list");
        // The count includes separators. A reader takes the flag byte of each entry first: 1 ends
        // the entry, 0 is followed by the text and its user data.
        out.u32(std::uint32_t(value.size()));
        for (const json& entry : value) {
            const std::string at = context + "." + field.name;
            if (!entry.is_object())
                throw Failure(at + ": every entry must be an object");
            checkKeys(entry, {"separator", "text", "userData"}, at);
            // The type is tested first because value() below would throw the JSON library's own
            // exception, without the context, if the key held something other than a boolean.
            if (entry.contains("separator") && !entry["separator"].is_boolean())
                throw Failure(at + ": \"separator\" must be true or false");
            if (entry.value("separator", false)) {
                if (entry.contains("text") || entry.contains("userData"))
                    throw Failure(at + ": a separator has no text or user data");
                out.u8(1);
                continue;
            }
            out.u8(0);
            if (!entry.contains("text") || !entry["text"].is_string())
                throw Failure(at + ": an entry needs a \"text\"");
            out.string(entry["text"].get<std::string>());
            // User data is optional and defaults to 0. An entry "A" without it takes 1 + 4 + 1 + 4
            // = 10 bytes; a separator takes one.
            out.s32(std::int32_t(integerOf(entry.value("userData", json(0)), at + ": \"userData\"",
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max())));
        }
        break;
    }
    // Constant, Inline and Range returned before the switch, so none of them gets here.
    default:
        break;
    }
}

// Checks the keys against the whole table before the first field is written, then writes the
// fields in table order. The order of keys in the JSON has no effect on the bytes.
void writeRecord(const Schema& schema, const json& object, const std::string& context, Out& out)
{
    if (!object.is_object())
        throw Failure(context + " must be an object");
    std::set<std::string> known;
    collectKeys(schema, known);
    checkKeys(object, known, context);
    for (const Field& field : schema.fields)
        writeField(field, object, context, out);
}

// A constant cannot be set from the JSON: having no name, it is not among the known keys.
Field constant(std::uint32_t v)
{
    return {nullptr, Kind::Constant, v};
}

// --- nested records ---

const Schema kPictureRef{{constant(1), {"picture", Kind::U32, 0}}};

// Twenty bytes: version, draw mode, colour, then the reference's version and picture id. Inlining
// the reference lets "picture" stand beside "colour" in the JSON while its version still goes into
// the stream.
const Schema kPanel{{constant(1),
                     {"drawMode", Kind::U32, 0},
                     {"colour", Kind::Colour, 0},
                     {nullptr, Kind::Inline, nullptr, &kPictureRef}}};

// Two constants in a row are intended: the text's own version, then that of the font reference,
// which sits directly before the font id.
const Schema kText{{constant(2),
                    constant(1),
                    {"font", Kind::U32, 0},
                    {"horzAlignment", Kind::U32, 0},
                    {"vertAlignment", Kind::U32, 0},
                    {"text", Kind::String, ""}}};

// Panel and text share one JSON object, so their keys must not clash. With defaults the record
// takes 4 + 20 + 24 + 16 = 64 bytes, the empty text counting as its four-byte length.
const Schema kTextPanel{{constant(2),
                         {nullptr, Kind::Inline, nullptr, &kPanel},
                         {nullptr, Kind::Inline, nullptr, &kText},
                         {"textBorderLeft", Kind::S32, 0},
                         {"textBorderRight", Kind::S32, 0},
                         {"textBorderTop", Kind::S32, 0},
                         {"textBorderBottom", Kind::S32, 0}}};

// Begins with a complete text panel. Each of the two further fonts has a reference version of its
// own in front, which is why constants stand between the keys. With defaults it comes to 64 + 20 +
// 8 + 2 = 94 bytes.
const Schema kSelectableTextPanel{{{nullptr, Kind::Inline, nullptr, &kTextPanel},
                                   constant(1),
                                   constant(1),
                                   {"selectedFont", Kind::U32, 0},
                                   constant(1),
                                   {"disabledFont", Kind::U32, 0},
                                   {"selectedColour", Kind::Colour, 0},
                                   {"disabledColour", Kind::Colour, 0},
                                   {"selectedColourAfter", Kind::Bool, false},
                                   {"disabledColourAfter", Kind::Bool, false}}};

// The fallback for nested records. An omitted record is still written in full, with each of its
// fields at its default; a null fallback would fail the test for an object instead. The tables
// copy this value, so it has to be defined above the ones that use it.
const json kEmpty = json::object();

// The nine parts are separate objects, so each can have its own "colour" and "picture". With
// defaults the size is fixed: 4 + 9 * 20 + 16 * 4 + 4 * 4 = 264 bytes.
const Schema kScrollPane{{constant(1),
                          {"horzHandle", Kind::Record, kEmpty, &kPanel},
                          {"horzTrack", Kind::Record, kEmpty, &kPanel},
                          {"vertHandle", Kind::Record, kEmpty, &kPanel},
                          {"vertTrack", Kind::Record, kEmpty, &kPanel},
                          {"horzZislButton", Kind::Record, kEmpty, &kPanel},
                          {"horzZosrButton", Kind::Record, kEmpty, &kPanel},
                          {"vertZisuButton", Kind::Record, kEmpty, &kPanel},
                          {"vertZosdButton", Kind::Record, kEmpty, &kPanel},
                          {"corner", Kind::Record, kEmpty, &kPanel},
                          {"scrollbarWidth", Kind::S32, 16},
                          {"workAreaDistance", Kind::S32, 0},
                          {"handleOffsetX", Kind::S32, 0},
                          {"handleOffsetY", Kind::S32, 0},
                          {"sbBorderLeft", Kind::S32, 0},
                          {"sbBorderTop", Kind::S32, 0},
                          {"sbBorderRight", Kind::S32, 0},
                          {"sbBorderBottom", Kind::S32, 0},
                          {"paneBorderLeft", Kind::S32, 0},
                          {"paneBorderTop", Kind::S32, 0},
                          {"paneBorderRight", Kind::S32, 0},
                          {"paneBorderBottom", Kind::S32, 0},
                          {"workBorderLeft", Kind::S32, 0},
                          {"workBorderTop", Kind::S32, 0},
                          {"workBorderRight", Kind::S32, 0},
                          {"workBorderBottom", Kind::S32, 0},
                          {"layout", Kind::U32, 0},
                          {"vertVisibility", Kind::U32, 0},
                          {"horzVisibility", Kind::U32, 0},
                          {"bottomRightMode", Kind::U32, 0}}};

// The common control header, newest version.
const Schema kHeader{{constant(7),
                      {"rect", Kind::Rect, json::array({0, 0, 0, 0})},
                      {"transparent", Kind::Bool, false},
                      {"layoutFlags", Kind::U32, 0},
                      {"layer", Kind::U32, 0},
                      {"hint", Kind::String, ""}}};

// Put first in each control's table, so that a control's record opens with the common header. The
// tables copy this field during static initialisation, which runs from top to bottom within a
// file, so it must stay above them.
const Field kHeaderField{nullptr, Kind::Inline, nullptr, &kHeader};

// --- control records ---

const Schema kGeneric{{kHeaderField}};

// The text panel is a nested object here, not inlined, so a label's font is given as "textPanel":
// {"font": 5} and a "font" beside "rect" is refused.
const Schema kLabel{{kHeaderField,
                     constant(2),
                     {"textPanel", Kind::Record, kEmpty, &kTextPanel},
                     {"pictureIndex", Kind::U32, 0}}};

// Kept as a plain list because two tables start from it: kSwitch uses it as it stands and
// kButtonMenu adds to a copy. A field added here therefore changes the records of both.
const std::vector<Field> kSwitchFields{kHeaderField,
                                       constant(11),
                                       {"pressedTextOffsetX", Kind::S32, 0},
                                       {"pressedTextOffsetY", Kind::S32, 0},
                                       {"textPanel", Kind::Record, kEmpty, &kTextPanel},
                                       {"value", Kind::U32, 0},
                                       {"autoOnOff", Kind::Bool, true},
                                       {"hasHotspotState", Kind::Bool, false},
                                       {"hasClickedState", Kind::Bool, false},
                                       {"hasDisabledState", Kind::Bool, false},
                                       {"leftButtonOnly", Kind::Bool, true},
                                       {"behaviour", Kind::U32, 0},
                                       {"repeatPeriod", Kind::U32, 0},
                                       {"repeatDelay", Kind::U32, 1},
                                       {"doubleClickToClick", Kind::Bool, true},
                                       {"linkAddress", Kind::String, ""}};
const Schema kSwitch{kSwitchFields};

// As the "menu" of a button menu this table is nested whole, common header included, so that
// object may have a "rect" and a "hint" of its own.
const Schema kPopupMenu{{kHeaderField, constant(1), {"entries", Kind::Entries, json::array()}}};

// Built by a function because an initialiser list cannot splice in another list. The additions
// follow the switch's last field, so the record starts with a complete switch record.
const Schema kButtonMenu{[] {
    std::vector<Field> fields = kSwitchFields;
    fields.push_back(constant(2));
    fields.push_back({"useMenuItemAsCaption", Kind::Bool, false});
    fields.push_back({"menu", Kind::Record, kEmpty, &kPopupMenu});
    return fields;
}()};

// "picture" belongs to the selector itself and the background's picture to the nested object. Were
// the panel inlined as well, both would read the same key and get the same id.
const Schema kSelector{{kHeaderField,
                        constant(12),
                        {nullptr, Kind::Inline, nullptr, &kPictureRef},
                        {"background", Kind::Record, kEmpty, &kPanel},
                        {"minValue", Kind::F32, 0.0},
                        {"maxValue", Kind::F32, 1.0},
                        {"steps", Kind::U32, 1},
                        {"animationMode", Kind::Bool, false},
                        {"vertical", Kind::Bool, true},
                        {"keyControl", Kind::Bool, false},
                        {"hasDisabledState", Kind::Bool, false},
                        {"mouseMode", Kind::U32, 0},
                        {"dragScale", Kind::F32, 1.0},
                        {"clickMargin", Kind::U32, 8},
                        {"circleXOffset", Kind::S32, 2},
                        {"circleYOffset", Kind::S32, 2},
                        {"endless", Kind::Bool, false},
                        {"shiftFactor", Kind::F32, 0.2},
                        {"defaultValue", Kind::F32, 0.0},
                        {"defaultGesture", Kind::U32, 0}}};

const Schema kShadeArea{{kHeaderField, constant(1), {"colour", Kind::Colour, 0}}};

// After the header come 3 and 1, the control's version and that of the picture reference, and then
// the picture id.
const Schema kLevelMonitor{{kHeaderField,
                            constant(3),
                            {nullptr, Kind::Inline, nullptr, &kPictureRef},
                            {"maxLevel", Kind::U32, 0},
                            {"overlayFrameCount", Kind::U32, 0}}};

// "displayMode" is signed, so negative values pass the check here, unlike the U32 modes of other
// controls.
const Schema kScope{{kHeaderField,
                     constant(4),
                     {"lineColour", Kind::Colour, 0},
                     {"secondColour", Kind::Colour, 0},
                     {"displayMode", Kind::S32, 0},
                     {"panel", Kind::Record, kEmpty, &kPanel}}};

const Schema kSubForm{{kHeaderField, constant(1), {"formClass", Kind::String, ""}, {"formResource", Kind::U32, 0}}};

const Schema kTextEdit{{kHeaderField,
                        constant(6),
                        {"textPanel", Kind::Record, kEmpty, &kTextPanel},
                        {"multiLine", Kind::Bool, false},
                        {"readOnly", Kind::Bool, false},
                        {"masked", Kind::Bool, false},
                        {"trimWrappedSpaces", Kind::Bool, false},
                        {"disabledFrame", Kind::Bool, false}}};

// "valueMode" must stay ahead of the range, since it tells the reader how many bytes the range
// takes: 8 for modes 0 to 3, 16 for mode 4 and none for others.
const Schema kValueEdit{{kHeaderField,
                         constant(5),
                         {"textPanel", Kind::Record, kEmpty, &kTextPanel},
                         {"textEntry", Kind::Bool, false},
                         {"blankZero", Kind::Bool, false},
                         {"dragMode", Kind::S32, 1},
                         {"dragSpeed", Kind::F32, 0.2},
                         {"keyControl", Kind::Bool, false},
                         {"valueMode", Kind::U32, 0},
                         {nullptr, Kind::Range},
                         {"format", Kind::String, "%g"},
                         {"hasDisabledState", Kind::Bool, false}}};

// The node's selected and disabled looks belong inside "nodeItem", which is a selectable text
// panel; the tree's own object does not know those keys.
const Schema kTree{{kHeaderField,
                    constant(6),
                    {"multiSelect", Kind::Bool, false},
                    {"lineSpacing", Kind::S32, 1},
                    {"iconGap", Kind::S32, 3},
                    {"indent", Kind::S32, 4},
                    {"iconsPicture", Kind::U32, 0},
                    {"lineHeight", Kind::U32, 0},
                    {"nodeItem", Kind::Record, kEmpty, &kSelectableTextPanel},
                    {"background", Kind::Record, kEmpty, &kPanel},
                    {"scrollPane", Kind::Record, kEmpty, &kScrollPane}}};

// Not interchangeable with kList: here the selection colours sit inside "listItem", while kList
// has a "selectedColour" of its own. A form moved from one class to the other without changing its
// keys fails on the unknown ones.
const Schema kList2{{kHeaderField,
                     constant(12),
                     {"headerItem", Kind::Record, kEmpty, &kTextPanel},
                     {"hasHeader", Kind::Bool, false},
                     {"listItem", Kind::Record, kEmpty, &kSelectableTextPanel},
                     {"extraFlag", Kind::Bool, false},
                     {"extraColour", Kind::Colour, 0},
                     {"backgroundItem", Kind::Record, kEmpty, &kPanel},
                     {"selectionMode", Kind::S32, 1},
                     {"defaultColumnWidth", Kind::S32, 100},
                     {"columnSpacing", Kind::S32, 0},
                     {"columnSortable", Kind::Bool, false},
                     {"extraValue", Kind::S32, 0},
                     {"lineSpacing", Kind::S32, 0},
                     {"icon1Picture", Kind::U32, 0},
                     {"icon2Picture", Kind::U32, 0},
                     {"iconSpacing", Kind::S32, 0},
                     {"scrollPane", Kind::Record, kEmpty, &kScrollPane}}};

// Header and rows use the plain text panel, so "selectedFont" and the like are unknown inside
// "rowItem".
const Schema kList{{kHeaderField,
                    constant(9),
                    {"headerItem", Kind::Record, kEmpty, &kTextPanel},
                    {"rowItem", Kind::Record, kEmpty, &kTextPanel},
                    {"selectionMode", Kind::S32, 1},
                    {"columnSpacing", Kind::S32, 0},
                    {"rowSpacing", Kind::S32, 0},
                    {"iconSpacing", Kind::S32, 0},
                    {"backgroundColour", Kind::Colour, 0},
                    {"scrollbarColour", Kind::Colour, 0},
                    {"selectedColour", Kind::Colour, 0},
                    {"markedColour", Kind::Colour, 0},
                    {"rubberBandColour", Kind::Colour, 0},
                    {"gridLines", Kind::Bool, false},
                    {"gridColour", Kind::Colour, 0},
                    {"icons1Picture", Kind::U32, 0},
                    {"icons2Picture", Kind::U32, 0},
                    {"sortOnHeaderClick", Kind::Bool, false},
                    {"highlightBehind", Kind::Bool, false}}};

// Registered names, both names of a twice-registered class included.
const std::map<std::string, const Schema*>& classes()
{
    // Built on the first call and kept for the rest of the run. Names must match exactly, capitals
    // and spaces included. Values are pointers, so two names for one class share a table and
    // cannot drift apart.
    static const std::map<std::string, const Schema*> table{
        {"ButtonMenu", &kButtonMenu},
        // Its own reader, the same layout: switch, version 2 and flag, the popup's header, menu
        // version 1 and the top-level entries.
        {"ButtonMenuControl2", &kButtonMenu},
        {"Generic", &kGeneric},
        {"Label", &kLabel},
        {"LevelMonitor", &kLevelMonitor},
        {"levelMonitor.dll", &kLevelMonitor},
        {"List", &kList},
        {"List2", &kList2},
        // A text edit that adds nothing to the record.
        {"ObjectBoxControl", &kTextEdit},
        {"Scope", &kScope},
        {"scope.dll", &kScope},
        {"Selector", &kSelector},
        {"selector.dll", &kSelector},
        {"ShadeArea", &kShadeArea},
        {"Shade Area", &kShadeArea},
        {"StackedSubForm", &kSubForm},
        {"SubForm", &kSubForm},
        {"Switch", &kSwitch},
        {"switch.dll", &kSwitch},
        {"TextEdit", &kTextEdit},
        {"Tree View", &kTree},
        {"ValueEdit", &kValueEdit},
    };
    return table;
}

// The form's own keys, for the check of unknown ones; the record itself is written field by field.
const Schema kFormHead{{{"id", Kind::U32, 0},
                        {"background", Kind::Record, kEmpty, &kPanel},
                        {"width", Kind::S32, 0},
                        {"height", Kind::S32, 0},
                        {"resizable", Kind::Bool, false},
                        {"minWidth", Kind::S32, 0},
                        {"minHeight", Kind::S32, 0},
                        {"hint", Kind::String, ""},
                        {"controls", Kind::String, ""}}};

} // namespace

// Returns the names in the map's byte order, in which capitals come before small letters, with
// aliases listed as separate entries.
std::vector<std::string> formControlClasses()
{
    std::vector<std::string> names;
    for (const auto& [name, schema] : classes())
        names.push_back(name);
    return names;
}

// Returns the finished bytes of one form or throws a Failure; there is no partial result. An empty
// object is a valid form of 41 bytes: version 4, background 20, size 8, resizable 1, hint 4 and
// control count 4.
Bytes compileForm(const json& form)
{
    // Computed before the test for an object, which works because contains answers false for other
    // JSON types. The id serves only to name the form in messages and is not written to the
    // record.
    const std::string context = "form " + (form.contains("id") ? form["id"].dump() : std::string("?"));
    if (!form.is_object())
        throw Failure("a form must be an object");
    std::set<std::string> known;
    collectKeys(kFormHead, known);
    checkKeys(form, known, context);
    if (form.contains("resizable") && !form["resizable"].is_boolean())
        throw Failure(context + ": \"resizable\" must be true or false");
    const bool resizable = form.value("resizable", false);
    // The record has no place for a minimum size unless the form is resizable, so giving one would
    // otherwise have no effect and no warning.
    if (!resizable && (form.contains("minWidth") || form.contains("minHeight")))
        throw Failure(context + ": a minimum size needs \"resizable\": true");

    Out out;
    // The form record's own version, ahead of the fields it governs.
    out.u32(6);
    writeField({"background", Kind::Record, kEmpty, &kPanel}, form, context, out);
    writeField({"width", Kind::S32, 0}, form, context, out);
    writeField({"height", Kind::S32, 0}, form, context, out);
    writeField({"resizable", Kind::Bool, false}, form, context, out);
    // The two sizes are present only when the flag just written is 1. A reader has to test that
    // flag, or it would take the hint's length for a minimum width.
    if (resizable) {
        writeField({"minWidth", Kind::S32, 0}, form, context, out);
        writeField({"minHeight", Kind::S32, 0}, form, context, out);
    }
    writeField({"hint", Kind::String, ""}, form, context, out);

    const json controls = form.value("controls", json::array());
    if (!controls.is_array())
        throw Failure(context + ": \"controls\" must be a list");
    // Zero when "controls" is absent. The controls follow in list order, without an overall length
    // for each, so one wrongly sized field would throw off the ones behind it.
    out.s32(std::int32_t(controls.size()));
    std::set<std::uint32_t> ids;
    for (const json& control : controls) {
        if (!control.is_object() || !control.contains("class") || !control["class"].is_string())
            throw Failure(context + ": every control needs a \"class\"");
        const std::string className = control["class"].get<std::string>();
        const auto found = classes().find(className);
        if (found == classes().end())
            throw Failure(context + ": unknown control class \"" + className + "\"");
        if (!control.contains("id"))
            throw Failure(context + ": a " + className + " control needs an \"id\"");
        // Negative ids are the toolkit's own run-time controls: a form record holds none.
        const auto id = std::uint32_t(integerOf(control["id"], context + ": a control \"id\"", 1, 0x7FFFFFFF));
        // insert reports false for an id already in the set. Ids need to be unique within one form
        // only, as the set is new for each call.
        if (!ids.insert(id).second)
            throw Failure(context + ": the control id " + std::to_string(id) + " is used twice");
        // From here on messages name the control too, as in form 3, control 5 (Label).
        const std::string at = context + ", control " + std::to_string(id) + " (" + className + ")";
        std::string altClass;
        if (control.contains("altClass")) {
            if (!control["altClass"].is_string())
                throw Failure(at + ": \"altClass\" must be a text");
            altClass = control["altClass"].get<std::string>();
        }
        // Works on a copy without the three keys handled here; no control table lists them, so
        // writeRecord would reject them as unknown.
        json fields = control;
        fields.erase("class");
        fields.erase("altClass");
        fields.erase("id");
        // Each control starts with a prefix of its own: version 1, id, class name and alternative
        // class, which is empty if not given. A default "Generic" control takes 4 + 4 + 11 + 4
        // bytes for it and 33 for the header, 56 in all.
        out.u32(1);
        out.u32(id);
        // Written as spelled in the form: "switch.dll" stays that, although it shares its table
        // with "Switch".
        out.string(className);
        out.string(altClass);
        writeRecord(*found->second, fields, at, out);
    }
    return out.take();
}

} // namespace qglrc
