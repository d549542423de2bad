// The resource compiler's form descriptions from any bytes: a description either fails with a
// clear error or compiles into a record that the toolkit reads back whole, every control of it.

#include "FuzzSupport.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "FormCompiler.h"
#include "gp/MemoryStream.h"
#include "qgl/Controls/ListControl.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"

namespace {

// Each seed is a complete, well-formed JSON form, so mutation starts beyond the parser. Between
// them they spread the control classes and their nested objects, such as menus with separators,
// over four small inputs.
fuzz::Seeds seeds()
{
    return {
        {"label_switch.json", fuzz::bytesOf(R"({"id": 1, "width": 100, "height": 50, "background": {"drawMode": 1,
            "colour": "0xFF000000"}, "controls": [{"class": "Label", "id": 1, "rect": [0, 0, 50, 20],
            "textPanel": {"text": "a", "font": 2}}, {"class": "Switch", "id": 2, "value": 1, "behaviour": 4}]})")},
        {"value_edits.json", fuzz::bytesOf(R"({"id": 2, "controls": [{"class": "ValueEdit", "id": 1, "valueMode": 1,
            "min": -3, "max": 9}, {"class": "ValueEdit", "id": 2, "valueMode": 4, "min": 0.5}]})")},
        {"lists.json", fuzz::bytesOf(R"({"id": 3, "resizable": true, "minWidth": 5, "controls": [{"class": "List2",
            "id": 1, "listItem": {"selectedColour": 1}, "scrollPane": {"corner": {"drawMode": 1}}},
            {"class": "Tree View", "id": 2}, {"class": "List", "id": 3},
            {"class": "ButtonMenu", "id": 4, "menu": {"entries": [{"text": "x"}, {"separator": true}]}},
            {"class": "ButtonMenuControl2", "id": 5, "menu": {"entries": [{"text": "y"}, {"separator": true}]}}]})")},
        {"others.json", fuzz::bytesOf(R"({"id": 4, "controls": [{"class": "Selector", "id": 1}, {"class": "Scope",
            "id": 2}, {"class": "Shade Area", "id": 3}, {"class": "levelMonitor.dll", "id": 4},
            {"class": "SubForm", "id": 5, "formClass": "F"}, {"class": "TextEdit", "id": 6}, {"class": "Generic",
            "id": 7}, {"class": "StackedSubForm", "id": 8}, {"class": "ObjectBoxControl", "id": 9}]})")},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The initialiser of a function-local static runs once, on the first input, so the toolkit is
    // set up before any form is read and not again for later inputs.
    static const bool up = [] {
        OV::QGL::Lib::init();
        OV::QGL::ListControl::doRegister();
        return true;
    }();
    (void)up;
    // With exceptions switched off by the last argument, malformed JSON comes back as a discarded
    // value, which is why the parse can stand outside the try block.
    const nlohmann::json form = nlohmann::json::parse(data, data + size, nullptr, false);
    if (form.is_discarded())
        return 0;
    std::vector<std::uint8_t> record;
    // Just these two exception types count as a clean refusal; anything else thrown while
    // compiling escapes and ends the run as a finding.
    try {
        record = qglrc::compileForm(form);
    } catch (const qglrc::Failure&) {
        return 0;
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    OV::GP::MemoryStream in;
    in.init(OV::GP::IStorage::eAccessRead, record.data(), record.size());
    OV::QGL::Form read;
    // An absent "controls" key counts as zero controls; lists.json must give back five, its menu
    // entries not counted. Comparing the position with the record's size also catches bytes left
    // unread after a successful read.
    if (!read.read(in) || read.getControls().size() != form.value("controls", nlohmann::json::array()).size() ||
        std::size_t(in.getMemoryStorage().getPos64()) != record.size())
        __builtin_trap();
    return 0;
}
