// Assigning the current sound-info record: every field travels; a record assigned to itself stays.

#include "OVSound/SoundInfo2.h"

#include <gtest/gtest.h>

namespace {

// Gives the fields values they are unlikely to have by default, so that one missed by the
// assignment shows up as a difference. A field added to the record belongs both here and in
// ExpectSame.
OV::SOUND::SoundInfo2 Filled()
{
    OV::SOUND::SoundInfo2 info;
    info.m_strName = "Name";
    info.m_strAuthor = "Author";
    info.m_strVendor = "Vendor";
    info.m_strComment = "Comment";
    info.m_collBankPath = {"Tessora", "Keys"};
    info.m_collUnknownAttributes = {"odd"};
    info.addCategoryChildForSubType("Keys", "Piano", "Grand");
    info.m_collModes = {"Soft"};
    info.m_mapProperties = {{"k", "v"}};
    info.m_mapUnknownProperties = {{"u", "w"}};
    info.setDeviceTypeFlags(OV::SOUND::SoundInfo2::eDeviceTypeFlagEffect);
    info.m_nSoundType = 7;
    info.m_fTempo = 120.5f;
    info.m_nColor = 3;
    // Bits are set in both halves: the value is 4294967297, and a copy cut to 32 bits would leave
    // 1.
    info.m_uVisibility = 0x100000001ull;
    info.m_verLastWritten = OV::GP::VersionNumber(1, 2, 3, 4);
    info.m_verMaxWritten = OV::GP::VersionNumber(2, 3, 4);
    info.m_strIcon = "Icon";
    info.m_uMajorVersion = 4;
    info.m_uMinorVersion = 5;
    info.m_uNumInputs = 2;
    info.m_uNumOutputs = 6;
    info.m_uTempo = 1205;
    info.m_uCpuUsage = 9;
    info.m_uMemUsage = 10;
    info.m_uLoadTime = 11;
    return info;
}

// Compares field by field, so a failure names the field that was lost.
void ExpectSame(const OV::SOUND::SoundInfo2& a, const OV::SOUND::SoundInfo2& b)
{
    EXPECT_EQ(a.m_strName, b.m_strName);
    EXPECT_EQ(a.m_strAuthor, b.m_strAuthor);
    EXPECT_EQ(a.m_strVendor, b.m_strVendor);
    EXPECT_EQ(a.m_strComment, b.m_strComment);
    EXPECT_EQ(a.m_collBankPath, b.m_collBankPath);
    EXPECT_EQ(a.m_collUnknownAttributes, b.m_collUnknownAttributes);
    EXPECT_EQ(a.m_mapCategories, b.m_mapCategories);
    EXPECT_EQ(a.m_collModes, b.m_collModes);
    EXPECT_EQ(a.m_mapProperties, b.m_mapProperties);
    EXPECT_EQ(a.m_mapUnknownProperties, b.m_mapUnknownProperties);
    EXPECT_EQ(a.m_uDeviceTypeFlags, b.m_uDeviceTypeFlags);
    // Filled() does not set this field directly, but it is compared as well, so it has to travel
    // with the flags.
    EXPECT_EQ(a.m_eDeviceType, b.m_eDeviceType);
    EXPECT_EQ(a.m_nSoundType, b.m_nSoundType);
    EXPECT_EQ(a.m_fTempo, b.m_fTempo);
    EXPECT_EQ(a.m_nColor, b.m_nColor);
    EXPECT_EQ(a.m_uVisibility, b.m_uVisibility);
    EXPECT_TRUE(a.m_verLastWritten == b.m_verLastWritten);
    EXPECT_TRUE(a.m_verMaxWritten == b.m_verMaxWritten);
    EXPECT_EQ(a.m_strIcon, b.m_strIcon);
    EXPECT_EQ(a.m_uMajorVersion, b.m_uMajorVersion);
    EXPECT_EQ(a.m_uMinorVersion, b.m_uMinorVersion);
    EXPECT_EQ(a.m_uNumInputs, b.m_uNumInputs);
    EXPECT_EQ(a.m_uNumOutputs, b.m_uNumOutputs);
    EXPECT_EQ(a.m_uTempo, b.m_uTempo);
    EXPECT_EQ(a.m_uCpuUsage, b.m_uCpuUsage);
    EXPECT_EQ(a.m_uMemUsage, b.m_uMemUsage);
    EXPECT_EQ(a.m_uLoadTime, b.m_uLoadTime);
}

} // namespace

TEST(SoundInfo2Assignment, EveryFieldIsCopiedAndSelfAssignmentKeepsTheRecord)
{
    const OV::SOUND::SoundInfo2 source = Filled();
    OV::SOUND::SoundInfo2 target;
    // Old entries must be replaced: appending to these lists, or skipping them, would leave "Gone"
    // in the target.
    target.m_collBankPath = {"Gone"};
    target.m_collModes = {"Gone"};
    target = source;
    ExpectSame(target, source);

    // Through the alias both sides of the assignment are one object. An assignment that cleared
    // its target before copying would lose the content here, which the comparison with the
    // separate source would show.
    OV::SOUND::SoundInfo2& same = target;
    target = same;
    ExpectSame(target, source);

    // Resetting goes through assignment too.
    target.reset();
    // A reset record must equal a newly constructed one in each compared field.
    ExpectSame(target, OV::SOUND::SoundInfo2());
}
