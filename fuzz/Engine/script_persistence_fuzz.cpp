// Persistent-variable lines from instrument, snapshot and preset files: whatever a line holds,
// every variable keeps a value of its kind (sizes as declared, controls inside their ranges, pad
// cursors in 0..1), and the values written afterwards read back as the same lines.
//
// Input: one line. It is assigned as it stands, then its value text (after the first space)
// under the name of every declared variable.

#include "FuzzSupport.h"

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptUIControls.h"
#include "Engine/Script/ScriptVariables.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using P = BScriptParser;

// Feeds lines to a single parser that is built on first use and never freed, so each input starts
// from the values the last one left. AssignPersistentVar takes the lines in, checkValid looks at
// the stored cells and controls directly, and exported() turns the state back into lines for the
// round trip. The seeds go the other way: they write into the same parser's storage and export it,
// which gives lines in the writer's own format.
constexpr int kArraySize = 5;
constexpr int kKnobMin = -50;
constexpr int kKnobMax = 50;

// Every kind that writes a line, each marked persistent.
P& parser()
{
    static P* instance = [] {
        auto* p = new P(nullptr);
        p->SetCurrentCallbackKind(5);
        // The second argument is the kind that checkValid later switches on: 4, 5 and 7 become the
        // array types it casts to, with kArraySize cells each.
        p->DeclareVar("$int", 0, 0, false);
        p->DeclareVar("~real", 1, 0, false);
        p->DeclareVar("%ints", 4, kArraySize, false);
        p->DeclareVar("?reals", 5, kArraySize, false);
        p->DeclareVar("@text", 6, 0, false);
        p->DeclareVar("!texts", 7, kArraySize, false);
        p->createControlPointer("$button", script_ui::kButton, 0);
        p->createControlPointer("$wave", script_ui::kWaveForm, 0);
        p->createControlPointer("$wavetable", script_ui::kWaveTable, 0);
        p->createControlPointer("$menu", script_ui::kMenu, 0);
        static_cast<P::UIKnobControl*>(p->createControlPointer("$knob", script_ui::kKnob, 0))
            ->initControl(kKnobMax, kKnobMin, 1);
        static_cast<P::UIValueEditControl*>(p->createControlPointer("$edit", script_ui::kValueEdit, 0))
            ->initControl(kKnobMin, kKnobMax, 1);
        p->createControlPointer("%table", script_ui::kTable, 128);
        static_cast<P::UISliderControl*>(p->createControlPointer("$slider", script_ui::kSlider, 0))
            ->initControl(kKnobMin, kKnobMax);
        p->createControlPointer("$switch", script_ui::kSwitch, 0);
        p->createControlPointer("@field", script_ui::kTextEdit, 0);
        p->createControlPointer("?pad", script_ui::kXY, 32);
        // Walks the variable table rather than a list of names, so a declaration added above is
        // marked persistent without a change here.
        for (int i = 0; i < p->GetNumVariables(); ++i)
            p->MakePersistent(p->GetVariableEntry(i)->name.c_str(), P::VariableBase::kPersistent);
        p->SetCurrentCallbackKind(0);
        return p;
    }();
    return *instance;
}

std::vector<std::string> exported(const P& p)
{
    std::vector<BString> lines;
    p.ExportPersistentVariables(lines, false);
    std::vector<std::string> texts;
    // A null c_str() becomes an empty text, since building a std::string from null is undefined.
    for (const BString& line : lines)
        texts.emplace_back(line.c_str() != nullptr ? line.c_str() : "");
    return texts;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void checkValid(const P& p)
{
    for (int i = 0; i < p.GetNumVariables(); ++i) {
        const P::VariableBase* v = p.GetVariableEntry(i);
        // The casts rest on the kind alone. Whether a line held two values or sixty, an array must
        // still have its five cells.
        switch (v->kind) {
        case 4: check(static_cast<const P::VariableArray*>(v)->cells.size() == kArraySize); break;
        case 5: check(static_cast<const P::VariableRealArray*>(v)->cells.size() == kArraySize); break;
        case 7: check(static_cast<const P::VariableStringArray*>(v)->cells.size() == kArraySize); break;
        default: break;
        }
        // Plain variables have no control. For control kinds the variable's value is what
        // getControl looks the control up by, so a line that overwrote it could show up here as a
        // null control.
        if (v->kind < script_ui::kFirstType || v->kind > script_ui::kLastType)
            continue;
        const P::UIControl* c = p.getControl(v->kind, static_cast<const P::Variable*>(v)->value);
        check(c != nullptr);
        switch (c->type) {
        case script_ui::kButton:
        case script_ui::kWaveForm:
        case script_ui::kWaveTable:
        case script_ui::kSwitch: check(c->value == 0 || c->value == 1); break;
        case script_ui::kKnob:
        case script_ui::kValueEdit:
        case script_ui::kSlider: check(c->value >= kKnobMin && c->value <= kKnobMax); break;
        case script_ui::kXY:
            // A NaN fails this check too, because comparing it with 0.0 is false.
            for (double value : static_cast<const P::UIXYControl*>(c)->values)
                check(value >= 0.0 && value <= 1.0);
            break;
        default: break;
        }
    }
}

fuzz::Seeds seeds()
{
    P& p = parser();
    P::VariableBase* ints = p.GetVariable(p.LookupVariable("%ints"));
    auto& cells = static_cast<P::VariableArray*>(ints)->cells;
    for (int i = 0; i < kArraySize; ++i)
        cells[static_cast<std::size_t>(i)] = i < 3 ? i * 1000003 : -7;
    auto* reals = static_cast<P::VariableRealArray*>(p.GetVariable(p.LookupVariable("?reals")));
    // Values whose text form is delicate: a negative zero, a number with one digit more than the
    // six that are kept, and a NaN. The last two cells stay as they are.
    reals->cells[0] = -0.0;
    reals->cells[1] = 1234567.0;
    reals->cells[2] = std::nan("");
    static_cast<P::VariableReal*>(p.GetVariable(p.LookupVariable("~real")))->value = -HUGE_VAL;
    static_cast<P::VariableString*>(p.GetVariable(p.LookupVariable("@text")))->text = "two words ";
    auto* texts = static_cast<P::VariableStringArray*>(p.GetVariable(p.LookupVariable("!texts")));
    texts->cells[0] = "a";
    texts->cells[2] = "a text longer than the inline room of a string";
    p.getControlById(p.LookupVariable("$knob"))->value = 17;
    p.getControlById(p.LookupVariable("@field"))->text = "field";
    static_cast<P::UIXYControl*>(p.getControlById(p.LookupVariable("?pad")))->values[3] = 0.123456789;
    fuzz::Seeds out;
    int n = 0;
    for (const std::string& line : exported(p))
        out.emplace_back("line" + std::to_string(n++), fuzz::bytesOf(line));
    // Sixty digits exceed any 64-bit integer, and only two values are given for five cells.
    out.emplace_back("long token", fuzz::bytesOf("%ints " + std::string(60, '7') + " -1"));
    out.emplace_back("carriage returns", fuzz::bytesOf("!texts a\r\nb\r\n"));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    P& p = parser();
    // The input has no terminating NUL, so the size bounds the copy; c_str() then ends what the
    // parser sees at the first NUL byte.
    const std::string line(reinterpret_cast<const char*>(data), size);
    p.AssignPersistentVar(BString(line.c_str()));
    // For "$int 12" the value is "12", which then goes in as "$int 12", "~real 12", "%ints 12" and
    // so on, so a kind also meets text meant for another. Without a space the whole line is the
    // value.
    const std::size_t space = line.find(' ');
    const std::string value = space != std::string::npos ? line.substr(space + 1) : line;
    for (int i = 0; i < p.GetNumVariables(); ++i) {
        const std::string named = std::string(p.GetVariableEntry(i)->name.c_str()) + ' ' + value;
        p.AssignPersistentVar(BString(named.c_str()));
    }
    checkValid(p);

    // What is written reads back as itself once it has been read: reals keep six digits, so the
    // first reading may join cells that only differed beyond them.
    const std::vector<std::string> first = exported(p);
    for (const std::string& written : first)
        p.AssignPersistentVar(BString(written.c_str()));
    // With six digits 1234567 comes back as 1234570, so the first export is not the one compared.
    // This one is taken from values already rounded, and must repeat exactly.
    const std::vector<std::string> second = exported(p);
    for (const std::string& written : second)
        p.AssignPersistentVar(BString(written.c_str()));
    check(exported(p) == second);
    return 0;
}
