// The sound info of bare patch bodies: none is written (the legacy record has no stored form),
// a trailer is read past by its length, and a caller that asks for the sound info gets what the
// legacy record converts to, with the library the header names.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Serialization/BSerError.h"

#include "Core/BFile.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Database/BLibHandling.h"
#include "Database/BLibraryInfo.h"
#include "OVSound/SoundInfo2.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include "FileNameText.h"
#include "TestSupport.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::pathOf;
using Chain = std::vector<std::string>;

// States its length apart from the bytes it supplies, so a trailer can lie about its size:
// Trailer(40, 10) announces 40 bytes and ends after 10.
std::string Trailer(std::uint32_t statedLength, std::size_t recordBytes)
{
    BPatchMetaInfoHeader meta;
    meta.Init(statedLength);
    return std::string(reinterpret_cast<const char*>(meta.bytes), BPatchMetaInfoHeader::kSize) +
           std::string(recordBytes, 'r');
}

class BarePatchSoundInfo : public ::testing::Test {
protected:
    // The CPU count and the library registry are static, so the old count is saved here and
    // TearDown restores it and clears the registration; otherwise later tests would run with this
    // fixture's values.
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        // The id is hexadecimal 0x4200. A header reaches it either with the field 0x4200 and the
        // hex flag, or with the decimal field 4200, whose digits are then read as the hex id.
        BLibHandling::RegisterLibrary(new BLibraryInfo(0x4200, "Brass Library", BFileName()), 0);
    }
    void TearDown() override
    {
        BLibHandling::DeInitRegistration(false);
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
    }

    // A bare body of a small chunk tree, written with a named sound info.
    std::string Store(std::uint16_t libraryField, std::uint32_t libraryFlags)
    {
        OV::GP::MemoryStream body;
        EXPECT_TRUE(body.init(OV::GP::IStorage::eAccessReadWrite, 1024, 1.5f));
        const std::string tree(300, 't');
        body.writeRaw(tree.data(), tree.size());
        BPatchHeaderV42 header;
        header.InitializeToNew_OTI();
        header.SetLibraryField(libraryField);
        header.SetLibraryFlags(libraryFlags);
        OV::SOUND::SoundInfo2 info;
        info.m_strName = "Named";
        BFile file;
        const std::filesystem::path p = dir / "bare.oti";
        EXPECT_EQ(file.Open(pathOf(p), true, true, 0), BFile::kOk);
        EXPECT_TRUE(engine->WritePatchData(file, header, body, &info));
        file.Close();
        const std::string bytes = dir.read("bare.oti");
        // The stored bytes end exactly where the header and body lengths say, which is what lets
        // the tests append a trailer of their own right behind the body.
        EXPECT_EQ(bytes.size(), BPatchHeaderV42::kSize + header.GetBodyLength()) << "no trailer";
        return bytes;
    }

    // Runs the bytes through a real file and returns the engine's result code. A null info means
    // the caller does not ask for the sound info.
    int Extract(const std::string& bytes, OV::SOUND::SoundInfo2* info)
    {
        const std::filesystem::path p = dir.write("read.oti", bytes);
        BFile file;
        EXPECT_EQ(file.Open(pathOf(p), false, false, 0), BFile::kOk);
        OV::GP::MemoryStream body;
        BPatchHeaderV42 header;
        const int code = engine->ExtractPatchData(file, header, body, info);
        file.Close();
        return code;
    }

    tessora::test::TempDir dir;
    std::unique_ptr<BEngine> engine;

private:
    int m_savedCPUs = 0;
};

} // namespace

TEST_F(BarePatchSoundInfo, TheTrailerIsReadPastAndTheSoundInfoIsThatOfAnEmptyLegacyRecord)
{
    // Field 0 with no flags names no registered library, so the bank path expected in each case is
    // the default one.
    const std::string plain = Store(0, 0);
    struct Case {
        const char* label;
        std::string trailer;
    };
    const Case cases[] = {
        {"no trailer", ""},
        {"a record of 40 bytes", Trailer(40, 40)},
        {"a cut record", Trailer(40, 10)},
        {"a length far beyond the file", Trailer(0xFFFFF, 4)},
        {"garbage", std::string(7, 'g')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OV::SOUND::SoundInfo2 info;
        // Old values are put in first, so the checks show that extraction replaces the name,
        // comment and bank path and does not merely leave an empty object alone.
        info.m_strName = "Before";
        info.m_collBankPath = {"Old"};
        info.m_strComment = "gone";
        EXPECT_EQ(Extract(plain + c.trailer, &info), SER::eSerSuccess);
        EXPECT_EQ(info.m_strName, "");
        EXPECT_EQ(info.m_strComment, "");
        EXPECT_EQ(info.m_collBankPath, Chain{"Tessora"});
        EXPECT_EQ(info.m_eDeviceType, OV::SOUND::SoundInfo2::eDeviceTypeInstrument);
        // The same trailer must also be accepted when nobody wants the sound info.
        EXPECT_EQ(Extract(plain + c.trailer, nullptr), SER::eSerSuccess);
    }
}

TEST_F(BarePatchSoundInfo, TheHeadersLibraryNamesTheFirstBank)
{
    struct Case {
        std::uint16_t field;
        std::uint32_t flags;
        Chain chain;
    };
    // Only 0x4200 is registered. The decimal field 4200 finds it without a flag, 4201 would be
    // 0x4201 and gives an empty path, and the fingerprint flag keeps the field from being taken as
    // a library id, which leaves the default bank.
    const Case cases[] = {
        {4200, 0, {"Brass Library"}},
        {0x4200, BPatchHeaderV42::kFlagLibraryIdHex, {"Brass Library"}},
        {4200, BPatchHeaderV42::kFlagFingerprint, {"Tessora"}},
        {4201, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        OV::SOUND::SoundInfo2 info;
        info.m_collBankPath = {"Old"};
        // A trailer is appended here too, so the bank has to come from the header and not from the
        // bytes behind the body.
        EXPECT_EQ(Extract(Store(c.field, c.flags) + Trailer(3, 3), &info), SER::eSerSuccess);
        EXPECT_EQ(info.m_collBankPath, c.chain);
    }
}
