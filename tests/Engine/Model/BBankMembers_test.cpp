/*
 * Exercises what a multi owns beside its instruments: the script parsers and their parameters, the
 * MIDI object, and the sound information that holds the name. A bank comes either from an engine,
 * which keeps ownership, or is built with a null engine and owned by the case. The cases then
 * compare its state after construction, reset, renaming and teardown. The suite set-up has to run
 * first, because it provides the global pool and a usable CPU count.
 */
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/BScriptParser.h"

#include "Core/BMidiObject.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

#include "../MultiTestPool.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class BBankMembersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tessora::test::EnsureGlobalPool();
        // Only a count below 1 is raised, so 0 becomes 1 while 4 stays as it is.
        if (BOptions::numCPUsUsed < 1)
            s_suiteSettings.Set(BOptions::numCPUsUsed, 1);
    }
    static void TearDownTestSuite() { s_suiteSettings.Restore(); }
    static inline tessora::test::SettingsRestorer s_suiteSettings;
};

// Leaves traces in every member the reset owns, so that a reset that skips one shows.
void dirtyScriptsAndSoundInfo(BBank& bank)
{
    for (int s = 0; s < BBank::kNumScriptSlots; ++s) {
        bank.scriptParsers[s]->SetScriptText("on init\nend on");
        // Declared directly rather than by the script, so a reset that empties the text but keeps
        // the variables is caught by the later lookup of $knob.
        bank.scriptParsers[s]->DeclareVar("$knob", 0, 3, true);
        bank.scriptPars[s].source = "on init\nend on";
        bank.scriptPars[s].bypass = true;
        bank.scriptPars[s].version = 1;
    }
    bank.soundInfo.setBankPathEntry(0, "Pads");
    bank.soundInfo.setDeviceTypeFlags(4);
    // Written to the field, not through SetName: the reset case connects its receiver before
    // calling this helper and expects to hear of no rename.
    bank.soundInfo.m_strName = "Strings";
}

} // namespace

TEST_F(BBankMembersTest, ConstructionGivesEveryScriptSlotAParserBoundToTheEngine)
{
    BEngine engine;
    BBank* bank = engine.GetBank();
    ASSERT_NE(bank, nullptr);
    for (int s = 0; s < BBank::kNumScriptSlots; ++s) {
        ASSERT_NE(bank->scriptParsers[s], nullptr) << s;
        EXPECT_EQ(bank->scriptParsers[s]->GetEngine(), &engine);
        EXPECT_TRUE(bank->scriptParsers[s]->IsEmpty());
        EXPECT_EQ(bank->scriptPars[s].version, BParScript::kStructVersion);
    }
    // Compares each pair once; two slots sharing a parser would overwrite each other's script.
    for (int a = 0; a < BBank::kNumScriptSlots; ++a)
        for (int b = a + 1; b < BBank::kNumScriptSlots; ++b)
            EXPECT_NE(bank->scriptParsers[a], bank->scriptParsers[b]);

    ASSERT_NE(bank->midiObject, nullptr);
    // The MIDI object takes its memory from the engine's pool when there is one, otherwise from
    // the global pool.
    BPoolMem* expectedPool = engine.poolMem != nullptr ? engine.poolMem : BPoolMem::globalPoolMem;
    EXPECT_EQ(bank->midiObject->GetPool(), expectedPool);
    EXPECT_EQ(bank->midiObject->getNumSlots(), 0);

    EXPECT_EQ(bank->GetName(), "Empty Multi");
    EXPECT_EQ(bank->soundInfo.m_strName, "Empty Multi");
    EXPECT_TRUE(bank->soundInfo.m_collBankPath.empty());
    EXPECT_EQ(bank->soundInfo.m_uDeviceTypeFlags, 0u);
}

TEST_F(BBankMembersTest, ResetClearsScriptsAndSoundInfoButKeepsTheMidiObject)
{
    for (const bool withEngine : {false, true}) {
        SCOPED_TRACE(withEngine ? "with engine" : "without engine");
        std::unique_ptr<BEngine> engine = withEngine ? std::make_unique<BEngine>() : nullptr;
        std::unique_ptr<BBank> detached = withEngine ? nullptr : std::make_unique<BBank>(nullptr);
        // Just one of the two owners is filled. The engine's bank goes with the engine, so only
        // the detached one is cleared at the end of the pass.
        BBank& bank = withEngine ? *engine->GetBank() : *detached;

        // Only the size of this array matters: the resize gets a null source and 4 bytes, which
        // later shows as 4 slots.
        const std::uint8_t image[] = {'M', 'T', 'h', 'd'};
        ASSERT_NE(bank.midiObject, nullptr);
        ASSERT_TRUE(bank.midiObject->resizeBuffer(nullptr, static_cast<int>(sizeof image), false));
        BMidiObject* midi = bank.midiObject;
        std::vector<std::string> names;
        bank.nameChanged.connect([&](const std::string& text) { names.push_back(text); });
        dirtyScriptsAndSoundInfo(bank);

        bank.ResetParameters();

        for (int s = 0; s < BBank::kNumScriptSlots; ++s) {
            EXPECT_TRUE(bank.scriptParsers[s]->IsEmpty()) << s;
            EXPECT_EQ(bank.scriptParsers[s]->LookupVariable("$knob"), -1);
            EXPECT_EQ(bank.scriptPars[s].source.Length(), 0);
            EXPECT_FALSE(bank.scriptPars[s].bypass);
            EXPECT_EQ(bank.scriptPars[s].version, BParScript::kStructVersion);
        }
        EXPECT_TRUE(bank.soundInfo.m_collBankPath.empty());
        EXPECT_EQ(bank.soundInfo.m_uDeviceTypeFlags, 0u);
        EXPECT_EQ(bank.GetName(), "Empty Multi");
        EXPECT_TRUE(names.empty()) << "the reset's default name is not a rename";
        // Comparing the pointer shows that the object itself survives, not an equal replacement.
        EXPECT_EQ(bank.midiObject, midi);
        EXPECT_EQ(bank.midiObject->getNumSlots(), static_cast<int>(sizeof image));

        if (detached)
            detached->Clear();
    }
}

TEST_F(BBankMembersTest, TheNameLivesInTheSoundInformation)
{
    BBank bank(nullptr);
    bank.SetName("Quiet"); // no receiver connected yet
    EXPECT_EQ(bank.soundInfo.m_strName, "Quiet");

    std::vector<std::string> names;
    bank.nameChanged.connect([&](const std::string& text) { names.push_back(text); });
    bank.SetName("Strings");
    EXPECT_EQ(bank.soundInfo.m_strName, "Strings");
    EXPECT_EQ(bank.GetName(), "Strings");
    // Connecting does not replay earlier names, so "Quiet" is absent.
    EXPECT_EQ(names, std::vector<std::string>{"Strings"});

    // Stored precomposed; receivers see the text as it was passed in.
    const std::string decomposed = "Cafe\xCC\x81";
    // The e followed by the combining accent CC 81 becomes the single character C3 A9, so 6 bytes
    // are stored as 5.
    bank.SetName(decomposed);
    EXPECT_EQ(bank.GetName(), "Caf\xC3\xA9");
    EXPECT_EQ(names.back(), decomposed);

    // GetName reads this field each time; a cached copy would still return the previous name here.
    bank.soundInfo.m_strName = "Written by a reader";
    EXPECT_EQ(bank.GetName(), "Written by a reader");
    bank.Clear();
}

TEST_F(BBankMembersTest, ClearAndDestructionReturnEveryPoolBlock)
{
    BPoolMem* pool = BPoolMem::globalPoolMem;
    const std::uint8_t image[64] = {'M', 'T', 'h', 'd'};
    for (const bool clearFirst : {true, false}) {
        SCOPED_TRACE(clearFirst ? "Clear, then deletion" : "deletion alone");
        // Taken before construction, so the comparison covers the blocks the bank allocates for
        // itself as well as the 64-byte MIDI buffer.
        const std::uint64_t before = pool->GetBytesInUse();
        auto bank = std::make_unique<BBank>(nullptr);
        ASSERT_NE(bank->midiObject, nullptr);
        ASSERT_TRUE(bank->midiObject->resizeBuffer(nullptr, static_cast<int>(sizeof image), false));
        if (clearFirst) {
            bank->Clear();
            // Clear must leave null pointers behind, since the destructor still runs on the same
            // members afterwards.
            EXPECT_EQ(bank->midiObject, nullptr);
            for (BProgramContainer* slot : bank->slots)
                EXPECT_EQ(slot, nullptr);
        }
        bank.reset();
        EXPECT_EQ(pool->GetBytesInUse(), before);
    }
}
