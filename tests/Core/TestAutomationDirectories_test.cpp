#include "Core/TestAutomationDirectories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "Core/UsageEventConstants.h"

namespace {

// As the keyword server looks names up.
std::int32_t lookUp(const std::map<std::string, std::int32_t>& directory, std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto it = directory.find(name);
    return it == directory.end() ? -1 : it->second;
}

TEST(TestAutomationDirectories, ControlParametersAreNumberedOneToOneHundredTwo)
{
    ASSERT_EQ(s_controlParDirectory.size(), 102u);
    std::set<std::int32_t> numbers;
    for (const auto& [name, number] : s_controlParDirectory) {
        EXPECT_EQ(name.rfind("$control_par_", 0), 0u) << name;
        numbers.insert(number);
    }
    EXPECT_EQ(numbers.size(), 102u);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 102);

    const std::pair<const char*, std::int32_t> cases[] = {
        {"$control_par_pos_x", 1},          {"$CONTROL_PAR_POS_X", 1},
        {"$control_par_hide", 9},           {"$control_par_help", 28},
        {"$control_par_file_path", 52},     {"$control_par_filepath", 53},
        {"$control_par_zone_id", 61},       {"$control_par_midi_export_area_idx", 102},
        {"$control_par_no_such_thing", -1}, {"control_par_pos_x", -1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(lookUp(s_controlParDirectory, name), number) << name;
}

TEST(TestAutomationDirectories, InternalHandlesHaveFixedNumbers)
{
    ASSERT_EQ(s_internalHandleVarDirectory.size(), 7u);
    const std::pair<const char*, std::int32_t> cases[] = {
        {"$Inst_Icon_ID", 16385},           {"$inst_wallpaper_id", 16386}, {"$inst_lib_copyright_id", 16387},
        {"$inst_lib_description_id", 16388}, {"$inst_lib_pic_one_id", 16389}, {"$inst_lib_pic_two_id", 16390},
        {"$inst_perfview_id", 16391},        {"$inst_other_id", -1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(lookUp(s_internalHandleVarDirectory, name), number) << name;
}

TEST(UsageEventConstants, TextsThatDifferFromTheirIdentifiers)
{
    namespace c = ov::tallo::constants;
    EXPECT_STREQ(c::event::alias, "$create_alias");
    EXPECT_STREQ(c::property::alias, "alias");
    EXPECT_STREQ(c::property::plugin_type, "PlugIn Type");
    EXPECT_STREQ(c::property::screen_resolutions, "Screen resolutions (x, y)");
    EXPECT_STREQ(c::value::os_unknown, "unknown");
    EXPECT_STREQ(c::value::device_type_unknown, "Unknown");
    EXPECT_STREQ(c::value::arch_arm_v8, "ARM v8");
}

} // namespace
