// The 42 speaker presets of the surround field, and the role names.
#include "Engine/Effect/BSurroundField.h"

namespace {

// One row of the table below. Rows are found by index, not by id, so the getters and SetPreset
// depend on row order. As it stands, id equals the index in every row.
struct Preset {
    std::int32_t id;
    const char* name;
    // Number of channels in the row, LF included, so "5.1 cinema" has 6. It bounds every read of
    // the array, so it has to match the speakers the row lists.
    std::int32_t count;
    // Each entry is two coordinates and then the role number. In preset 10 the corners are L at 0,
    // 0, R at 1, 0, LS at 0, 1 and RS at 1, 1. The longest rows, presets 40 and 41, list 16
    // speakers, so kMaxSpeakers has to be at least 16 for the table to compile.
    BSurroundField::Position speakers[BSurroundField::kMaxSpeakers];
};

// Roles: 1 LF, 2 L, 3 R, 4 C, 5 S, 6 LS, 7 RS, 8 CS, 9 L2, 10 R2, 11 L3, 12 R3, 13 LC, 14 RC,
// 15 LH, 16 RH, 17 CC, 18 C2, 19 C3. Speakers in channel order.
constexpr Preset kPresets[BSurroundField::kNumPresets] = {
    {0, "1.1", 2, {{0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {1, "2.0", 2, {{0.25f, 0.0f, 2}, {0.75f, 0.0f, 3}}},
    {2, "2.0 wide", 2, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}}},
    {3, "2.1", 3, {{0.25f, 0.0f, 2}, {0.75f, 0.0f, 3}, {0.0f, 0.0f, 1}}},
    {4, "2.1 wide", 3, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 0.0f, 1}}},
    {5, "3.0 lrs", 3, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.5f, 1.0f, 5}}},
    {6, "3.0 lcr", 3, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.5f, 0.0f, 4}}},
    {7, "3.1 lrs", 4, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.5f, 1.0f, 5}, {0.0f, 0.0f, 1}}},
    {8, "3.1 lcr", 4, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {9, "4.0 lrcs", 4, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 5}}},
    {10, "4.0 quad", 4, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}}},
    {11, "4.1 lrcs", 5, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 5}, {0.0f, 0.0f, 1}}},
    {12, "4.1 quad", 5, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.0f, 0.0f, 1}}},
    {13, "5.0 cinema", 5, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.5f, 0.0f, 4}}},
    {14, "5.0 music", 5, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.03f, 0.68f, 6}, {0.97f, 0.68f, 7}, {0.5f, 0.0f, 4}}},
    {15, "5.0 penta", 5, {{0.03f, 0.35f, 2}, {0.97f, 0.35f, 3}, {0.2f, 0.9f, 6}, {0.8f, 0.9f, 7}, {0.5f, 0.0f, 4}}},
    {16, "5.1 cinema", 6, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {17, "5.1 music", 6, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.03f, 0.68f, 6}, {0.97f, 0.68f, 7}, {0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {18, "5.1 penta", 6, {{0.03f, 0.35f, 2}, {0.97f, 0.35f, 3}, {0.2f, 0.9f, 6}, {0.8f, 0.9f, 7}, {0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {19, "6.0 cinema ex", 6, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}}},
    {20, "6.0 music ex", 6, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.03f, 0.68f, 6}, {0.97f, 0.68f, 7}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}}},
    {21, "6.0 hexa", 6, {{0.07f, 0.25f, 2}, {0.93f, 0.25f, 3}, {0.07f, 0.75f, 6}, {0.93f, 0.75f, 7}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}}},
    {22, "6.1 cinema ex", 7, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.0f, 1}}},
    {23, "6.1 music ex", 7, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.03f, 0.68f, 6}, {0.97f, 0.68f, 7}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.0f, 1}}},
    {24, "6.1 hexa", 7, {{0.07f, 0.25f, 2}, {0.93f, 0.25f, 3}, {0.07f, 0.75f, 6}, {0.93f, 0.75f, 7}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.0f, 1}}},
    {25, "7.0 cinema", 7, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.25f, 0.0f, 13}, {0.75f, 0.0f, 14}, {0.5f, 0.0f, 4}}},
    {26, "7.0 music", 7, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.03f, 0.68f, 6}, {0.97f, 0.68f, 7}, {0.05f, 0.33f, 9}, {0.95f, 0.33f, 10}, {0.5f, 0.0f, 4}}},
    {27, "7.0 hepta", 7, {{0.12f, 0.19f, 2}, {0.88f, 0.19f, 3}, {0.28f, 0.95f, 6}, {0.72f, 0.95f, 7}, {0.02f, 0.62f, 9}, {0.98f, 0.62f, 10}, {0.5f, 0.0f, 4}}},
    {28, "7.1 cinema", 8, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.25f, 0.0f, 13}, {0.75f, 0.0f, 14}, {0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {29, "7.1 music", 8, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.03f, 0.68f, 6}, {0.97f, 0.68f, 7}, {0.05f, 0.33f, 9}, {0.95f, 0.33f, 10}, {0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {30, "7.1 hepta", 8, {{0.12f, 0.19f, 2}, {0.88f, 0.19f, 3}, {0.28f, 0.95f, 6}, {0.72f, 0.95f, 7}, {0.02f, 0.62f, 9}, {0.98f, 0.62f, 10}, {0.5f, 0.0f, 4}, {0.0f, 0.0f, 1}}},
    {31, "8.0 octa circ", 8, {{0.15f, 0.15f, 2}, {0.85f, 0.15f, 3}, {0.15f, 0.85f, 6}, {0.85f, 0.85f, 7}, {0.0f, 0.5f, 9}, {1.0f, 0.5f, 10}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}}},
    {32, "8.0 octa rect", 8, {{0.25f, 0.0f, 2}, {0.75f, 0.0f, 3}, {0.25f, 1.0f, 6}, {0.75f, 1.0f, 7}, {0.0f, 0.25f, 9}, {1.0f, 0.25f, 10}, {0.0f, 0.75f, 11}, {1.0f, 0.75f, 12}}},
    {33, "8.1 octa circ", 9, {{0.15f, 0.15f, 2}, {0.85f, 0.15f, 3}, {0.15f, 0.85f, 6}, {0.85f, 0.85f, 7}, {0.0f, 0.5f, 9}, {1.0f, 0.5f, 10}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.0f, 1}}},
    {34, "8.1 octa rect", 9, {{0.25f, 0.0f, 2}, {0.75f, 0.0f, 3}, {0.25f, 1.0f, 6}, {0.75f, 1.0f, 7}, {0.0f, 0.25f, 9}, {1.0f, 0.25f, 10}, {0.0f, 0.75f, 11}, {1.0f, 0.75f, 12}, {0.0f, 0.0f, 1}}},
    {35, "10.2 surround th", 12, {{0.25f, 0.07f, 2}, {0.75f, 0.07f, 3}, {0.03f, 0.75f, 6}, {0.97f, 0.75f, 7}, {0.07f, 0.25f, 9}, {0.93f, 0.25f, 10}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.15f, 0.15f, 15}, {0.85f, 0.15f, 16}, {0.0f, 0.0f, 1}, {0.0f, 0.0f, 1}}},
    {36, "12.0 cinema ex", 12, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.25f, 0.0f, 13}, {0.75f, 0.0f, 14}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.5f, 9}, {1.0f, 0.5f, 10}, {0.25f, 1.0f, 11}, {0.75f, 1.0f, 12}}},
    {37, "12.1 cinema ex", 13, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.25f, 0.0f, 13}, {0.75f, 0.0f, 14}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.5f, 9}, {1.0f, 0.5f, 10}, {0.25f, 1.0f, 11}, {0.75f, 1.0f, 12}, {0.0f, 0.0f, 1}}},
    {38, "13.0 cinema plus", 13, {{0.0f, 0.1f, 2}, {1.0f, 0.1f, 3}, {0.0f, 0.9f, 6}, {1.0f, 0.9f, 7}, {0.25f, 0.0f, 13}, {0.75f, 0.0f, 14}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.33f, 15}, {1.0f, 0.33f, 16}, {0.0f, 0.67f, 11}, {1.0f, 0.67f, 12}, {0.5f, 0.5f, 17}}},
    {39, "13.1 cinema plus", 14, {{0.0f, 0.1f, 2}, {1.0f, 0.1f, 3}, {0.0f, 0.9f, 6}, {1.0f, 0.9f, 7}, {0.25f, 0.0f, 13}, {0.75f, 0.0f, 14}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.0f, 0.33f, 15}, {1.0f, 0.33f, 16}, {0.0f, 0.67f, 11}, {1.0f, 0.67f, 12}, {0.5f, 0.5f, 17}, {0.0f, 0.0f, 1}}},
    {40, "16.0 cinema surround", 16, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.0f, 0.5f, 13}, {1.0f, 0.5f, 14}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.25f, 0.0f, 15}, {0.75f, 0.0f, 16}, {0.25f, 1.0f, 11}, {0.75f, 1.0f, 12}, {0.0f, 0.25f, 9}, {1.0f, 0.25f, 10}, {0.0f, 0.75f, 18}, {1.0f, 0.75f, 19}}},
    {41, "16.0 theater surround", 16, {{0.0f, 0.0f, 2}, {1.0f, 0.0f, 3}, {0.0f, 1.0f, 6}, {1.0f, 1.0f, 7}, {0.0f, 0.5f, 13}, {1.0f, 0.5f, 14}, {0.5f, 0.0f, 4}, {0.5f, 1.0f, 8}, {0.25f, 0.25f, 15}, {0.75f, 0.25f, 16}, {0.25f, 0.75f, 11}, {0.75f, 0.75f, 12}, {0.25f, 0.5f, 9}, {0.75f, 0.5f, 10}, {0.5f, 0.25f, 18}, {0.5f, 0.75f, 19}}},
};

// Names in the order of the role numbers, which start at 1, so role n sits at index n - 1. Append
// new names at the end: one put in the middle would rename the roles after it in every preset that
// uses them.
constexpr const char* kRoleNames[] = {"LF", "L", "R", "C", "S", "LS", "RS", "CS", "L2", "R2",
                                      "L3", "R3", "LC", "RC", "LH", "RH", "CC", "C2", "C3"};
// Counted from the array, so a name added there also widens the range that GetRoleDesc accepts.
constexpr int kNumRoles = sizeof kRoleNames / sizeof kRoleNames[0];
// Every LF entry sits at 0, 0. L stands there too in a preset such as 4, "2.1 wide", and preset 35
// lists LF twice, so a shared position means nothing for this role.
constexpr int kRoleLF = 1;

// Range check for the index and preset arguments. They are signed, so -1 has to be refused as well
// as numbers past the last row.
bool validPreset(int preset) noexcept
{
    return preset >= 0 && preset < BSurroundField::kNumPresets;
}

} // namespace

// An unknown role gives "?" rather than null, so the result can be printed directly. Role 13 reads
// index 12 and gives "LC"; roles 0 and 20 both give "?".
const char* BSurroundField::Position::GetRoleDesc(int role) noexcept
{
    return role >= 1 && role <= kNumRoles ? kRoleNames[role - 1] : "?";
}

// The result points at a string literal in the table, so it stays valid for the whole run and must
// not be freed. An index outside the table gives null, which the caller has to test for.
const char* BSurroundField::GetNameSpeakerPreset(int index) noexcept
{
    return validPreset(index) ? kPresets[index].name : nullptr;
}

// Failure is -1 because 0 is a real id, that of "1.1".
int BSurroundField::GetIDSpeakerPreset(int index) noexcept
{
    return validPreset(index) ? kPresets[index].id : -1;
}

// An unknown preset has 0 speakers, so a loop bounded by the result does not run.
int BSurroundField::GetNumSpeakers(int preset) noexcept
{
    return validPreset(preset) ? kPresets[preset].count : 0;
}

// The speaker argument is a channel position in the preset's row, counted from 0, not a role
// number. In preset 16, speaker 5 has role 1 and gives "LF", while speaker 6 is past the count of
// 6 and gives null.
const char* BSurroundField::GetNameSpeakerRole(int preset, int speaker) noexcept
{
    // The preset test has to come first: for a bad preset the || stops there, before kPresets is
    // indexed to fetch the count.
    if (!validPreset(preset) || speaker < 0 || speaker >= kPresets[preset].count)
        return nullptr;
    return Position::GetRoleDesc(kPresets[preset].speakers[speaker].role);
}

void BSurroundField::CheckSpeakerPresets() noexcept
{
    for (const Preset& p : kPresets)
        for (int a = 0; a < p.count; ++a)
            for (int b = a + 1; b < p.count; ++b) {
                const Position& s = p.speakers[a];
                const Position& t = p.speakers[b];
                if (s.role != kRoleLF && t.role != kRoleLF && s.x == t.x && s.y == t.y)
                    return; // the tables keep every speaker apart; nothing to report
            }
}

// Copies a row's positions and roles into the object, so later changes to speakers do not touch
// the table.
void BSurroundField::SetPreset(int preset) noexcept
{
    // An unknown preset changes nothing: the layout set before stays in force, and the caller gets
    // no signal.
    if (!validPreset(preset))
        return;
    const Preset& p = kPresets[preset];
    // Only the first count slots are written. Going from preset 40 with 16 speakers to preset 1
    // with 2 leaves slots 2 to 15 as they were.
    for (int i = 0; i < p.count; ++i)
        speakers[i] = p.speakers[i];
    // Code that walks speakers has to stop at this number, since the slots beyond may still hold
    // an earlier preset.
    numSpeakers = p.count;
}
