// The legacy sound-info record and its copy conversions to and from the first-generation record.

#include "SoundConverter/Converter.h"
#include "SoundConverter/SoundInfo.h"

#include "OVSound/SoundInfo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using OV::SOUNDCONVERTER::Converter;
using OV::SOUNDCONVERTER::ResultType;
using Legacy = OV::SND::SoundInfo;
using Flat = OV::SOUND::SoundInfo;

// Sample legacy record whose values survive a trip to the first-generation record and back: the
// counts are plain decimal text, there are no more than three banks, and no attribute names a
// device type. The round-trip test compares against a fresh copy of it, so changing a field here
// affects several expectations below.
Legacy Described()
{
    Legacy info;
    info.m_strName = "Warm Pad";
    info.m_strAuthor = "A. Writer";
    info.m_strVendor = "Vendor";
    info.m_strComment = "slow attack";
    info.m_strNumInputs = "2";
    info.m_strNumOutputs = "8";
    info.m_collBanks = {"Pads", "Keys"};
    info.m_collAttributes = {"Soft", "Bright"};
    info.m_mapUserSetAttributes = {{"Soft", "Mine"}};
    return info;
}

} // namespace

TEST(LegacySoundInfo, TheBankIsTheFirstInSetOrderAndSettingItReplacesAll)
{
    Legacy info;
    EXPECT_EQ(info.getBank(), "");
    // The banks live in a std::set, so "Alto" sorts before "Zither" whatever the insertion order.
    info.m_collBanks = {"Zither", "Alto"};
    EXPECT_EQ(info.getBank(), "Alto");
    info.setBank("Keys");
    EXPECT_EQ(info.m_collBanks, std::set<std::string>{"Keys"});
    // An empty name leaves no bank at all, not a set holding one empty string.
    info.setBank("");
    EXPECT_TRUE(info.m_collBanks.empty());
    info.setBank("Keys");
    info.clearBanks();
    EXPECT_EQ(info.getBank(), "");
}

TEST(SoundConverter, LegacyToFirstGenerationCopiesEveryField)
{
    Flat flat;
    // Stale values go in before the conversion. The icon has no value in the source, so only a
    // reset of the target can clear it.
    flat.m_strIcon = "left over";
    flat.m_collBanks = {"Old"};
    ASSERT_TRUE(Converter::convertSoundInfoV2ToV3(Described(), flat));
    EXPECT_EQ(flat.m_strName, "Warm Pad");
    EXPECT_EQ(flat.m_strAuthor, "A. Writer");
    EXPECT_EQ(flat.m_strVendor, "Vendor");
    EXPECT_EQ(flat.m_strComment, "slow attack");
    EXPECT_EQ(flat.m_strIcon, "") << "the target is reset first";
    EXPECT_EQ(flat.m_uNumInputs, 2u);
    EXPECT_EQ(flat.m_uNumOutputs, 8u);
    // The vector takes the set's sorted order, so "Keys" comes before "Pads" although the fixture
    // lists them the other way round.
    EXPECT_EQ(flat.m_collBanks, (std::vector<std::string>{"Keys", "Pads"}));
    EXPECT_EQ(flat.m_collAttributes, (std::set<std::string>{"Bright", "Soft"}));
    EXPECT_EQ(flat.m_mapAttributeUserSets.at("Soft"), "Mine");
    EXPECT_EQ(flat.m_nDeviceType, 0);
}

TEST(SoundConverter, DeviceTypeComesFromAndGoesToItsAttributes)
{
    // "Instrument" wins when both device names are present. "Oneshot" and "Loop" yield type 0 in
    // this direction, although types 3 and 4 write those names in the opposite one, so the mapping
    // is not symmetric.
    struct Case {
        std::set<std::string> attributes;
        int deviceType;
    };
    const Case cases[] = {
        {{"Instrument", "Soft"}, 1},
        {{"Effect"}, 2},
        {{"Effect", "Instrument"}, 1},
        {{"Oneshot", "Loop"}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        Legacy legacy;
        legacy.m_collAttributes = c.attributes;
        Flat flat;
        ASSERT_TRUE(Converter::convertSoundInfoV2ToV3(legacy, flat));
        EXPECT_EQ(flat.m_nDeviceType, c.deviceType);
        // The two device names are consumed by the conversion and must not also stay behind as
        // ordinary attributes.
        EXPECT_EQ(flat.m_collAttributes.count("Instrument") + flat.m_collAttributes.count("Effect"), 0u);
    }

    // Indexed by device type. A null entry means that the type adds no attribute, which covers 0
    // and also 5, the value just past the last named type.
    const char* names[] = {nullptr, "Instrument", "Effect", "Oneshot", "Loop", nullptr};
    for (int type = 0; type <= 5; ++type) {
        Flat flat;
        flat.m_nDeviceType = type;
        flat.m_collAttributes = {"Soft"};
        Legacy legacy;
        ASSERT_TRUE(Converter::convertSoundInfoV3ToV2(flat, legacy));
        std::set<std::string> expected{"Soft"};
        if (names[type] != nullptr)
            expected.insert(names[type]);
        EXPECT_EQ(legacy.m_collAttributes, expected) << type;
    }
}

TEST(SoundConverter, NumbersParseOrFailWithoutStoppingTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    // Empty text and "-1" both mean "not set" and succeed. 2147483647, the largest signed 32-bit
    // value, still parses, while one more fails. Trailing letters and a leading space fail too,
    // and each failure leaves the count at kNotSet.
    const Case cases[] = {
        {"", true, Flat::kNotSet},
        {"0", true, 0},
        {"16", true, 16},
        {"-1", true, Flat::kNotSet},
        {"2147483647", true, 2147483647u},
        {"2147483648", false, Flat::kNotSet},
        {"12a", false, Flat::kNotSet},
        {" 3", false, Flat::kNotSet},
        {"x", false, Flat::kNotSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Legacy legacy = Described();
        legacy.m_strNumInputs = c.text;
        Flat flat;
        const ResultType result = Converter::convertSoundInfoV2ToV3(legacy, flat);
        EXPECT_EQ(static_cast<bool>(result), c.ok);
        EXPECT_EQ(result == ResultType::eInvalidNumber, !c.ok);
        EXPECT_EQ(flat.m_uNumInputs, c.value);
        // The output count and the name are still copied when the input count is bad, so a failed
        // result comes with a filled record.
        EXPECT_EQ(flat.m_uNumOutputs, 8u);
        EXPECT_EQ(flat.m_strName, "Warm Pad");
    }
}

TEST(SoundConverter, FirstGenerationToLegacyAndBackKeepsTheRecord)
{
    Flat flat;
    ASSERT_TRUE(Converter::convertSoundInfoV2ToV3(Described(), flat));
    flat.m_nDeviceType = 0;
    Legacy back;
    // Old contents of the target have to disappear, or the comparison with the fixture fails.
    back.m_strComment = "replaced";
    back.m_collBanks = {"Other"};
    ASSERT_TRUE(Converter::convertSoundInfoV3ToV2(flat, back));
    EXPECT_EQ(back, Described());

    Flat unset;
    unset.m_collBanks = {"A", "B", "C"};
    Legacy legacy;
    ASSERT_TRUE(Converter::convertSoundInfoV3ToV2(unset, legacy));
    // Unset counts turn into empty text, the counterpart of empty text being read as kNotSet.
    EXPECT_EQ(legacy.m_strNumInputs, "");
    EXPECT_EQ(legacy.m_strNumOutputs, "");
    EXPECT_EQ(legacy.m_collBanks, (std::set<std::string>{"A", "B", "C"}));
}

TEST(SoundConverter, OnlyThreeBanksReachTheChain)
{
    Legacy legacy;
    // Set order is a, b, c, d, so "d" is the bank that gets dropped, although it is listed first
    // here.
    legacy.m_collBanks = {"d", "c", "b", "a"};
    Flat flat;
    ASSERT_TRUE(Converter::convertSoundInfoV2ToV3(legacy, flat));
    EXPECT_EQ(flat.m_collBanks, (std::vector<std::string>{"a", "b", "c"}));
}
