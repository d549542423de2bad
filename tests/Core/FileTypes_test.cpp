/*
 * Tests the registration of the application's file types and groups with a type manager.
 * staticInit registers them as one block and fills the static handles that the tests read;
 * staticDeInit takes the block out again and resets those handles. The manager has to be
 * initialised before staticInit. Types are looked up by extension or by four-character code and
 * compared with the handles by address, so a handle must point at the manager's own entry.
 */
#include "Core/FileTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using OV::GP::FileTypeDescr;
using OV::GP::FileTypeGroupDescr;
using OV::GP::FileTypeMacMagic;
using OV::GP::FileTypeManager;

class FileTypesTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, so staticDeInit can run with
    // nothing registered; the lifecycle test below covers that case.
    void SetUp() override
    {
        ASSERT_TRUE(FileTypeManager::init());
        FileTypes::staticInit();
        ASSERT_TRUE(FileTypes::s_regHandle.isValid());
    }
    void TearDown() override { FileTypes::staticDeInit(); }

    // The type registered with this extension, found among our groups' members and by name.
    static const FileTypeDescr* byExtension(const std::string& extension)
    {
        const FileTypeDescr* type = FileTypeManager::getUniqueTypeForExtension(extension.c_str());
        // The extension must be the first one the type lists. A type found through a secondary
        // extension counts as not found, because the tests identify types by their first.
        if (!type || type->getExtensions().empty() || type->getExtensions()[0] != extension)
            return nullptr;
        return type;
    }

    // Names the groups that hold the type, in the order of the table below and not in order of
    // registration. Expected lists must follow it: rx2 gives recycle before audio. The handles are
    // read on each call, as they are null until staticInit has run.
    static std::vector<std::string> groupsOf(const FileTypeDescr* type)
    {
        const std::pair<const char*, const FileTypeGroupDescr*> groups[] = {
            {"cells", FileTypes::s_hGroupAllCells},        {"kits", FileTypes::s_hGroupAllKits},
            {"instrument", FileTypes::s_hGroupProgram},    {"library", FileTypes::s_hGroupLibraryProgram},
            {"snapshot", FileTypes::s_hGroupSnapshot},     {"multi", FileTypes::s_hGroupBank},
            {"bank", FileTypes::s_hGroupContainer},        {"monolith", FileTypes::s_hGroupMonolith},
            {"recycle", FileTypes::s_hGroupRecycle},       {"script", FileTypes::s_hGroupScriptArray},
            {"audio", FileTypes::s_hGroupTessoraSamples},
        };
        std::vector<std::string> names;
        for (const auto& [name, group] : groups)
            if (FileTypeManager::isTypeInGroup(type, group))
                names.push_back(name);
        return names;
    }
};

// Uses no fixture because it needs the state before staticInit: a registration number of -1 and
// null handles.
TEST(FileTypesLifecycle, DeInitWithoutInitDoesNothing)
{
    ASSERT_TRUE(FileTypeManager::init());
    EXPECT_EQ(FileTypes::s_regHandle.number, -1);
    FileTypes::staticDeInit();
    EXPECT_EQ(FileTypes::s_regHandle.number, -1);
    EXPECT_EQ(FileTypes::s_hTypeInstrument, nullptr);
}

TEST_F(FileTypesTest, EveryTypeHasItsNamesCodeAndGroups)
{
    // One expected type. The code packs four characters into 32 bits with the first in the highest
    // byte, so "OVK2" is 0x4F564B32. The groups are listed in the order groupsOf reports them.
    struct Case {
        const char* extension;
        const char* name;
        const char* plural;
        std::uint32_t code;
        std::vector<std::string> groups;
    };
    // Codes need not be unique: cel and tqv2 share one, and so do ocw and rx2. An empty group list
    // means the type is in none of the groups that groupsOf knows. The extensions cl3, ke3a, oqs,
    // otx, rex and rcy have no row here and appear in other tests.
    const Case cases[] = {
        {"cel", "Kettlor 2 Cell", "Kettlor 2 Cells", 0x4F564B32, {"cells"}},
        {"okcl", "Kettlor 4 Cell", "Kettlor 4 Cells", 0x4F6B3443, {"cells"}},
        {"kit", "Kettlor 1 Kit", "Kettlor 1 Kits", 0x4F564B31, {"kits", "instrument"}},
        {"tqv2", "Kettlor 2 Kit", "Kettlor 2 Kits", 0x4F564B32, {"kits", "instrument"}},
        {"kt3", "Kettlor 3 Kit", "Kettlor 3 Kits", 0x4F6B334B, {"kits", "instrument"}},
        {"okkt", "Kettlor 4 Kit", "Kettlor 4 Kits", 0x4F6B344B, {"kits"}},
        {"ke3m", "Kettlor 3 Master Effect Chain Preset", "Kettlor 3 Master Effect Chain Presets", 0x4F6B334D, {}},
        {"okfx", "Kettlor 4 Effect Preset", "Kettlor 4 Effect Presets", 0x4F6B3450, {}},
        {"oti", "OTI File", "OTI Files", 0x4F765449, {"instrument", "library"}},
        {"oqsn", "OQSN File", "OQSN Files", 0x4F51536E, {"snapshot"}},
        {"otm", "OTM File", "OTM Files", 0x4F76544D, {"library", "multi"}},
        {"otb", "OTB File", "OTB Files", 0x4F765442, {"library", "bank"}},
        {"ota", "OTA File", "OTA Files", 0x4F515341, {"script"}},
        {"ocw", "OCW File", "OCW Files", 0x3F3F3F3F, {"audio"}},
        {"otr", "OTR File", "OTR Files", 0x4F765472, {"monolith"}},
        {"rx2", "RX2 File", "RX2 Files", 0x3F3F3F3F, {"recycle", "audio"}},
        {"snd", "SND File", "SND Files", 0x2E736E64, {"audio"}},
        {"cfg", "CFG File", "CFG Files", 0x4F636667, {}},
        {"otg", "OTG File", "OTG Files", 0x4F765447, {}},
        {"otp", "OTP File", "OTP Files", 0x4F765450, {}},
    };
    for (const Case& c : cases) {
        // Adds the extension to failure messages, since all rows run through the same lines.
        SCOPED_TRACE(c.extension);
        const FileTypeDescr* type = byExtension(c.extension);
        // Fatal, because the lines below dereference the type; the size check on the codes guards
        // the index 0 in the same way.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->getName(), c.name);
        EXPECT_EQ(type->getDescription(), c.plural);
        ASSERT_EQ(type->getMacTypes().size(), 1u);
        EXPECT_EQ(type->getMacTypes()[0].value, c.code);
        EXPECT_EQ(groupsOf(type), c.groups);
        // Besides the shared groups, the type has a group of its own that carries the same name.
        ASSERT_NE(type->getOwnGroup(), nullptr);
        EXPECT_EQ(type->getOwnGroup()->getName(), c.name);
    }
}

TEST_F(FileTypesTest, HandlesNameTheRegisteredTypes)
{
    EXPECT_EQ(FileTypes::s_hTypeInstrument, byExtension("oti"));
    EXPECT_EQ(FileTypes::s_hTypeSnapshot, byExtension("oqsn"));
    EXPECT_EQ(FileTypes::s_hTypeGroup, byExtension("otg"));
    EXPECT_EQ(FileTypes::s_hTypePreset, byExtension("otp"));
    EXPECT_EQ(FileTypes::s_hTypeKt2Kits, byExtension("tqv2"));
    EXPECT_EQ(FileTypes::s_hTypeKt2Cells, byExtension("cel"));
    EXPECT_EQ(FileTypes::s_hTypeKt3AutomationList, byExtension("ke3a"));
    // The shared code "OVK2" names two types: only the extension tells them apart.
    EXPECT_NE(FileTypes::s_hTypeKt2Kits, FileTypes::s_hTypeKt2Cells);
    // The lookup by code gives null rather than picking one of the two candidates, while a code
    // used by a single type finds it.
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic::fromChars("OVK2")), nullptr)
        << "ambiguous by code";
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic::fromChars("OvTI")),
              FileTypes::s_hTypeInstrument);
}

TEST_F(FileTypesTest, GroupsHoldTheirMembersInOrder)
{
    // Lists a group by the first extension of its types, in the group's order. at(0) throws for a
    // type without extensions, which fails the test instead of reading past the end.
    auto members = [](const FileTypeGroupDescr* group) {
        std::vector<std::string> extensions;
        for (const FileTypeDescr* type : group->getTypes())
            extensions.push_back(type->getExtensions().at(0));
        return extensions;
    };
    using V = std::vector<std::string>;
    // The parentheses around V{...} are needed: braces do not stop the macro from splitting its
    // arguments at the commas.
    EXPECT_EQ(members(FileTypes::s_hGroupAllCells), (V{"cel", "cl3", "okcl"}));
    EXPECT_EQ(members(FileTypes::s_hGroupAllKits), (V{"kit", "tqv2", "kt3", "okkt"}));
    EXPECT_EQ(members(FileTypes::s_hGroupProgram), (V{"oti", "kit", "tqv2", "kt3"}));
    EXPECT_EQ(members(FileTypes::s_hGroupLibraryProgram), (V{"oti", "otm", "otb"}));
    EXPECT_EQ(members(FileTypes::s_hGroupMonolith), (V{"oqs", "otx", "otr"}));
    EXPECT_EQ(members(FileTypes::s_hGroupRecycle), (V{"rex", "rcy", "rx2"}));
    // The group names differ from the handle names: the bank handle is called "Multi" and the
    // container handle "Bank".
    EXPECT_EQ(FileTypes::s_hGroupLibraryProgram->getName(), "LibraryInstrument");
    EXPECT_EQ(FileTypes::s_hGroupLibraryProgram->getDescription(), "LibraryInstrument");
    EXPECT_EQ(FileTypes::s_hGroupBank->getName(), "Multi");
    EXPECT_EQ(FileTypes::s_hGroupContainer->getName(), "Bank");

    // The audio group: the platform's types first, then ours, each once.
    const FileTypeGroupDescr* audio = FileTypeManager::getStdGroup(OV::GP::eGroupAudioFiles);
    // Three handles share the platform's group instead of having groups of their own, so adding
    // the types once per handle would put duplicates in it.
    EXPECT_EQ(FileTypes::s_hGroupTessoraSamples, audio);
    EXPECT_EQ(FileTypes::s_hGroupTessoraDnDSampleTypes, audio);
    EXPECT_EQ(FileTypes::s_hGroupDB3Samples, audio);
    const V all = members(audio);
    // At least one platform type plus our five. The check is fatal because all.end() - 5 would
    // point before the start of a shorter list.
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(V(all.end() - 5, all.end()), (V{"ocw", "rex", "rcy", "rx2", "snd"}));
    EXPECT_EQ(std::count(all.begin(), all.end(), "ocw"), 1);
}

TEST_F(FileTypesTest, DeInitRemovesTheBlockAndInitCanRunAgain)
{
    // The platform's group outlives our block, so its size can be compared before and after:
    // exactly the five types added by staticInit must go.
    const std::size_t audioBefore = FileTypeManager::getStdGroup(OV::GP::eGroupAudioFiles)->getTypes().size();
    FileTypes::staticDeInit();
    EXPECT_EQ(FileTypes::s_regHandle.number, -1);
    EXPECT_EQ(byExtension("oti"), nullptr);
    EXPECT_EQ(FileTypes::s_hTypeInstrument, nullptr);
    EXPECT_EQ(FileTypes::s_hGroupProgram, nullptr);
    EXPECT_EQ(FileTypeManager::getStdGroup(OV::GP::eGroupAudioFiles)->getTypes().size(), audioBefore - 5)
        << "no dangling members in the platform's group";

    // A second registration must fill the handles again; TearDown then removes this block.
    FileTypes::staticInit();
    EXPECT_TRUE(FileTypes::s_regHandle.isValid());
    EXPECT_EQ(FileTypes::s_hTypeInstrument, byExtension("oti"));
}

} // namespace
