// Control parameter reads with ids, parameter numbers and element indices from outside (the test
// automation's keywords, the creation-tool link): every read answers a value, or 0 with the
// script's warning, without reading outside a control record; moves from outside (host
// parameters) stay inside the record too.
//
// Input: records of four 32-bit integers: control id (0..63 is taken as the 0..63rd user
// variable), parameter number, element index (negative: none) and the script type of a move
// whose value is the index scaled to 0..1.

#include "FuzzSupport.h"

#include "Engine/Script/BScriptParser.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace {

// One control of every kind, a plain integer and a table and XY pad at their largest.
BScriptParser& parser()
{
    static BScriptParser* instance = [] {
        auto* p = new BScriptParser(nullptr);
        p->SetEnvironment(0, 1);
        const char* names[] = {"$button", "$wave", "$wavetable", "$menu",  "$knob",  "$edit",  "%table", "$slider",
                               "$switch", "@text", "$files",     "?xy",    "$mouse", "$panel", "",       "$label",
                               "$meter"};
        for (int type = script_ui::kFirstType; type <= script_ui::kLastType; ++type)
            if (type != script_ui::kNoControl)
                p->createControlPointer(names[type - script_ui::kFirstType], type,
                                        type == script_ui::kTable ? 128 : type == script_ui::kXY ? 32 : 0, true);
        p->DeclareVar("$plain", 0, 1, true);
        return p;
    }();
    return *instance;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const char* name, std::int32_t id, std::int32_t par, std::int32_t index, std::int32_t move) {
        const std::int32_t fields[] = {id, par, index, move};
        fuzz::Bytes bytes(sizeof fields);
        std::memcpy(bytes.data(), fields, sizeof fields);
        out.emplace_back(name, bytes);
    };
    add("knob value", 4, 12, -1, 2);
    add("table column", 6, 12, 127, 0);
    add("xy cursor", 11, 12, 31, 13);
    add("menu item", 3, 15, 0, 3);
    add("performance view height", 16391, 4, -1, 0);
    add("parameter out of range", 4, 104, 0, 0);
    add("slider position", 7, 1, -1, 9);
    add("beyond the variables", 40000, 12, -1, 0);
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BScriptParser& p = parser();
    constexpr std::size_t kRecord = 4 * sizeof(std::int32_t);
    for (; size >= kRecord; data += kRecord, size -= kRecord) {
        std::int32_t f[4];
        std::memcpy(f, data, sizeof f);
        const int id = f[0] >= 0 && f[0] < 64 ? BScriptParser::kFirstUserVariableId + f[0] : f[0];
        const std::optional<int> index = f[2] >= 0 ? std::optional<int>(f[2]) : std::nullopt;
        (void)p.DoGetControlPar(id, f[1], index);
        p.setValueFromUIControl(f[3], f[1] & 1, static_cast<double>(f[2]) / 2147483647.0, f[1]);
        p.setValueFromUIControl(f[3], f[1] & 1, f[2], f[1]);
    }
    return 0;
}
