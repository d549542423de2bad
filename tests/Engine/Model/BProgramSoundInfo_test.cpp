#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Core/BLibrary.h"
#include "tallo/SessionInfo.h"

#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class ProgramSoundInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        program = BProgram::Create(nullptr, nullptr, 0);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override { BProgram::Destroy(program); }

    BProgram* program = nullptr;
};

class ProductLibrary : public BLibrary {
public:
    std::string getName() const override { return "Product"; }
    BFileName getBasePath() const override { return BFileName(); }
    std::uint32_t getProductID() const override { return productId; }
    std::uint32_t productId = 0;
};

// Points the library lookup at one library for the ids it knows and restores it afterwards.
class ScopedLibraryLookup {
public:
    ScopedLibraryLookup(std::uint32_t knownId, ProductLibrary& library) : m_saved(BLibrary::s_pLookupExact)
    {
        s_knownId = knownId;
        s_library = &library;
        BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t) -> BLibrary* {
            return id == s_knownId ? s_library : nullptr;
        };
    }
    ~ScopedLibraryLookup() { BLibrary::s_pLookupExact = m_saved; }
    ScopedLibraryLookup(const ScopedLibraryLookup&) = delete;
    ScopedLibraryLookup& operator=(const ScopedLibraryLookup&) = delete;

private:
    decltype(BLibrary::s_pLookupExact) m_saved;
    static inline std::uint32_t s_knownId = 0;
    static inline ProductLibrary* s_library = nullptr;
};

} // namespace

TEST_F(ProgramSoundInfoTest, NewInstrumentIsFiledUnderTheApplicationAndSurvivesAReset)
{
    EXPECT_EQ(program->soundInfo.m_collBankPath, std::vector<std::string>{"Tessora"});
    EXPECT_EQ(program->soundInfo.m_uDeviceTypeFlags, 1u);

    program->soundInfo.setBankPathEntry(1, "Keys");
    program->ResetParameters();
    EXPECT_EQ(program->soundInfo.m_collBankPath, (std::vector<std::string>{"Tessora", "Keys"}));
    EXPECT_EQ(program->soundInfo.m_uDeviceTypeFlags, 1u);
}

TEST(ProgramUsageClock, DestructionStopsTheClockItsLoadingStarted)
{
    tessora::test::EnsureGlobalPool();
    auto& session = BusinessAnalytics::SessionInfo::instance();
    session.stopAllClocks();
    static ProductLibrary library;
    library.productId = 915001;
    ScopedLibraryLookup lookup(61, library);

    struct Case {
        const char* what;
        std::uint32_t libraryID;
        std::uint32_t clock;
    };
    const Case cases[] = {
        {"known library: its product's clock", 61, 915001},
        // The start used product 0 for an unknown library; the stop must use the same clock.
        {"unknown library id: product 0", 62, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BProgram* loaded = BProgram::Create(nullptr, nullptr, 0);
        ASSERT_NE(loaded, nullptr);
        loaded->libraryID = c.libraryID;
        loaded->doneLoadingProgramInfo();
        ASSERT_TRUE(session.libraryClockRunning(c.clock));

        // An instrument of the same library that never finished loading started no clock and
        // must not end the loaded one's.
        BProgram* unloaded = BProgram::Create(nullptr, nullptr, 1);
        ASSERT_NE(unloaded, nullptr);
        unloaded->libraryID = c.libraryID;
        BProgram::Destroy(unloaded);
        EXPECT_TRUE(session.libraryClockRunning(c.clock));

        BProgram::Destroy(loaded);
        EXPECT_FALSE(session.libraryClockRunning(c.clock));
        EXPECT_FALSE(session.libraryClockRunning(c.libraryID));
    }
}

TEST_F(ProgramSoundInfoTest, SampleSettingsForAZoneKnowNothingYet)
{
    BGroup* group = program->GetGroup(0);
    ASSERT_NE(group, nullptr);
    BZone zone;
    const BSampleSettings settings(*program, *group, zone);
    EXPECT_EQ(settings.program, program);
    EXPECT_EQ(settings.group, group);
    EXPECT_EQ(settings.zone, &zone);
    EXPECT_FALSE(settings.infoValid);
    EXPECT_FALSE(settings.dfdInfoValid);
    EXPECT_EQ(settings.dataType, -1);
    EXPECT_EQ(settings.sampleRate, 0);
    EXPECT_EQ(settings.numChannels, 0);
    EXPECT_EQ(settings.numFrames, 0);
    EXPECT_EQ(settings.dataOffset, 0);
    EXPECT_EQ(settings.dataSize, 0);
    EXPECT_EQ(settings.rootKey, 60);
    EXPECT_FLOAT_EQ(settings.tuneFactor, 1.0f);
    EXPECT_FALSE(settings.bigEndian);
    EXPECT_EQ(settings.blockOffsets.load(), nullptr);
    EXPECT_EQ(settings.blockDataOffset, 0);
}
