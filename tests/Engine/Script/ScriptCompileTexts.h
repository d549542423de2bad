#pragma once
// The programs that the compile benchmark times, each in the script language and in Lua 5.4, with
// the note logic also in plain C++: generated here so that the end-to-end tests can check that
// the script and the C++ compute the same before the benchmark compares their times.

#include <array>
#include <cstdint>
#include <string>

namespace tessora::test::compile_texts {

constexpr int kFunctions = 50;
constexpr int kLinesPerFunction = 100;
// One repetition of the function body: 14 lines, seven times in a function of 100 lines.
constexpr int kBlockLines = 14;
constexpr int kBlocksPerFunction = (kLinesPerFunction - 2) / kBlockLines;
static_assert(kBlocksPerFunction * kBlockLines == kLinesPerFunction - 2);

// The init callback, then 50 functions of 100 lines each (5,000 lines).
inline std::string LargeScript()
{
    std::string s = "on init\n  declare $a\n  declare $b\n  declare $c\n  declare %arr[128]\nend on\n";
    for (int f = 0; f < kFunctions; ++f) {
        s += "function f" + std::to_string(f) + "\n";
        for (int b = 0; b < kBlocksPerFunction; ++b) {
            s += "  $a := $b + " + std::to_string(b + 1) + " * ($a - 1)\n"
                 "  if ($a > 10 and $b < 5)\n"
                 "    $b := $b - 1\n"
                 "  else\n"
                 "    inc($b)\n"
                 "  end if\n"
                 "  %arr[$a mod 128] := $b\n"
                 "  while ($c < 8)\n"
                 "    $c := $c + 1\n"
                 "  end while\n"
                 "  select ($a)\n"
                 "    case 0 to 10\n"
                 "      $b := 1\n"
                 "  end select\n";
        }
        s += "end function\n";
    }
    return s;
}

// The same program in Lua: the script's variables as globals, its functions as global functions.
inline std::string LargeLua()
{
    std::string s = "a = 0 b = 0 c = 0 arr = {}\n";
    for (int f = 0; f < kFunctions; ++f) {
        s += "function f" + std::to_string(f) + "()\n";
        for (int b = 0; b < kBlocksPerFunction; ++b) {
            s += "  a = b + " + std::to_string(b + 1) + " * (a - 1)\n"
                 "  if a > 10 and b < 5 then\n"
                 "    b = b - 1\n"
                 "  else\n"
                 "    b = b + 1\n"
                 "  end\n"
                 "  arr[math.fmod(a, 128)] = b\n"
                 "  while c < 8 do\n"
                 "    c = c + 1\n"
                 "  end\n"
                 "  if a >= 0 and a <= 10 then\n"
                 "    b = 1\n"
                 "  end\n";
        }
        s += "end\n";
    }
    return s;
}

// ---- a typical note callback ----

// The velocity curve: a gentle square law, 0..127.
inline int CurveValue(int velocity)
{
    return velocity * velocity / 127;
}

inline std::string CurveInitializer()
{
    std::string s;
    for (int v = 0; v < 128; ++v)
        s += (v != 0 ? ", " : "") + std::to_string(CurveValue(v));
    return s;
}

// The note's velocity through the curve, its key range by a select, eight layers of an array
// filled and summed in a while loop; the velocity and zone are polyphonic.
inline std::string NoteScript()
{
    return "on init\n"
           "  declare %curve[128] := (" +
           CurveInitializer() +
           ")\n"
           "  declare %layer[8]\n"
           "  declare polyphonic $vel\n"
           "  declare polyphonic $zone\n"
           "  declare $i\n"
           "  declare $sum\n"
           "end on\n"
           "on note\n"
           "  $vel := %curve[$EVENT_VELOCITY]\n"
           "  select ($EVENT_NOTE)\n"
           "    case 0 to 35\n"
           "      $zone := 0\n"
           "    case 36 to 59\n"
           "      $zone := 1\n"
           "    case 60 to 83\n"
           "      $zone := 2\n"
           "    case 84 to 127\n"
           "      $zone := 3\n"
           "  end select\n"
           "  $sum := 0\n"
           "  $i := 0\n"
           "  while ($i < 8)\n"
           "    %layer[$i] := ($vel * ($zone + $i)) / 8\n"
           "    $sum := $sum + %layer[$i]\n"
           "    inc($i)\n"
           "  end while\n"
           "end on\n";
}

// The same as a Lua function called per note with the note, velocity and polyphonic slot.
inline std::string NoteLua()
{
    std::string s = "curve = {}\n";
    s += "local values = {" + CurveInitializer() + "}\n";
    s += "for v = 0, 127 do curve[v] = values[v + 1] end\n"
         "layer = {0, 0, 0, 0, 0, 0, 0, 0}\n"
         "vel = {} zone = {} i = 0 sum = 0\n"
         "function on_note(note, velocity, slot)\n"
         "  vel[slot] = curve[velocity]\n"
         "  if note >= 0 and note <= 35 then\n"
         "    zone[slot] = 0\n"
         "  elseif note >= 36 and note <= 59 then\n"
         "    zone[slot] = 1\n"
         "  elseif note >= 60 and note <= 83 then\n"
         "    zone[slot] = 2\n"
         "  elseif note >= 84 and note <= 127 then\n"
         "    zone[slot] = 3\n"
         "  end\n"
         "  sum = 0\n"
         "  i = 0\n"
         "  while i < 8 do\n"
         "    layer[i] = (vel[slot] * (zone[slot] + i)) // 8\n"
         "    sum = sum + layer[i]\n"
         "    i = i + 1\n"
         "  end\n"
         "  return sum\n"
         "end\n";
    return s;
}

// The same in C++, the polyphonic values indexed by slot.
struct NoteLogic {
    static constexpr int kSlots = 64;
    std::array<int, 128> curve{};
    std::array<int, 8> layer{};
    std::array<int, kSlots> vel{};
    std::array<int, kSlots> zone{};
    int sum = 0;

    NoteLogic()
    {
        for (int v = 0; v < 128; ++v)
            curve[static_cast<std::size_t>(v)] = CurveValue(v);
    }
    int OnNote(int note, int velocity, int slot)
    {
        const auto s = static_cast<std::size_t>(slot);
        vel[s] = curve[static_cast<std::size_t>(velocity)];
        if (note >= 0 && note <= 35)
            zone[s] = 0;
        else if (note >= 36 && note <= 59)
            zone[s] = 1;
        else if (note >= 60 && note <= 83)
            zone[s] = 2;
        else if (note >= 84 && note <= 127)
            zone[s] = 3;
        sum = 0;
        for (int i = 0; i < 8; ++i) {
            layer[static_cast<std::size_t>(i)] = (vel[s] * (zone[s] + i)) / 8;
            sum += layer[static_cast<std::size_t>(i)];
        }
        return sum;
    }
};

// The fixed note sequence the benchmark plays: keys and velocities spread over their ranges.
struct NoteInput {
    int note;
    int velocity;
    int slot;
};
constexpr int kNotesPerPass = 128;
inline NoteInput NoteAt(int n)
{
    return NoteInput{(n * 37) % 128, 1 + (n * 53) % 127, n % NoteLogic::kSlots};
}

} // namespace tessora::test::compile_texts
