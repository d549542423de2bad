/*
 * Registers file types and type groups with FileTypeManager as one block and takes the block back
 * at the end. staticInit opens the block, registers groups and types before anything that refers
 * to them, sorts types into groups through join, and closes the block. Most descriptors go into
 * static handles, which serve only between staticInit and staticDeInit. The number in s_regHandle
 * tells staticDeInit whether there is a block to remove.
 */
#include "Core/FileTypes.h"

namespace {

using OV::GP::FileTypeDescr;
using OV::GP::FileTypeGroupDescr;
using OV::GP::FileTypeMacMagic;
using OV::GP::FileTypeManager;

// The array bound takes a literal of exactly four characters plus the terminating zero, so a code
// of another length does not compile.
constexpr FileTypeMacMagic code(const char (&chars)[5])
{
    return FileTypeMacMagic::fromChars(chars);
}

void join(const FileTypeDescr* type, const FileTypeGroupDescr* group)
{
    // A null type or group is passed over, so a descriptor that could not be had costs only its
    // own memberships and the joins after it still run.
    if (type && group)
        FileTypeManager::registerTypeInGroup(type, group);
}

} // namespace

void FileTypes::staticInit()
{
    s_regHandle = FileTypeManager::beginRegister();

    // Drum-sampler cells and kits. The version-2 cell and kit share "OVK2"; only the extension
    // tells them apart.
    s_hGroupAllCells = FileTypeManager::registerGroup("Kettlor Cell", "Kettlor Cells");
    // The group is the last argument of these calls, so it has to be registered first; no join
    // adds the cells or kits to these two groups later.
    s_hTypeKt2Cells = FileTypeManager::registerType("Kettlor 2 Cell", "Kettlor 2 Cells", "cel", "OVK2", s_hGroupAllCells);
    s_hTypeKt3Cells = FileTypeManager::registerType("Kettlor 3 Cell", "Kettlor 3 Cells", "cl3", "Ok3C", s_hGroupAllCells);
    s_hTypeKt4Cells = FileTypeManager::registerType("Kettlor 4 Cell", "Kettlor 4 Cells", "okcl", "Ok4C", s_hGroupAllCells);

    s_hGroupAllKits = FileTypeManager::registerGroup("Kettlor Kit", "Kettlor Kits");
    s_hTypeKt1Kits = FileTypeManager::registerType("Kettlor 1 Kit", "Kettlor 1 Kits", "kit", "OVK1", s_hGroupAllKits);
    s_hTypeKt2Kits = FileTypeManager::registerType("Kettlor 2 Kit", "Kettlor 2 Kits", "tqv2", "OVK2", s_hGroupAllKits);
    s_hTypeKt3Kits = FileTypeManager::registerType("Kettlor 3 Kit", "Kettlor 3 Kits", "kt3", "Ok3K", s_hGroupAllKits);
    s_hTypeKt4Kits = FileTypeManager::registerType("Kettlor 4 Kit", "Kettlor 4 Kits", "okkt", "Ok4K", s_hGroupAllKits);

    // These four are registered without a group, and no join below gives them one.
    s_hTypeKt3ConcatenatedPresets = FileTypeManager::registerType(
        "Kettlor 3 Master Effect Chain Preset", "Kettlor 3 Master Effect Chain Presets", "ke3m", "Ok3M");
    s_hTypeKt3AutomationList =
        FileTypeManager::registerType("Kettlor 3 Automation Map", "Kettlor 3 Automation Maps", "ke3a", "Ok3A");
    s_hTypeKt3Presets = FileTypeManager::registerType("Kettlor 3 Effect Preset", "Kettlor 3 Effect Presets", "ke3p", "Ok3P");
    s_hTypeKt4Presets = FileTypeManager::registerType("Kettlor 4 Effect Preset", "Kettlor 4 Effect Presets", "okfx", "Ok4P");

    // The sampler's own formats and the loop, SND and CFG types.
    s_hTypeInstrument = FileTypeManager::registerType("OTI File", "OTI Files", "oti", code("OvTI"));
    s_hTypeSnapshot = FileTypeManager::registerType("OQSN File", "OQSN Files", "oqsn", code("OQSn"));
    // Descriptors needed only for the joins below stay in locals, so staticDeInit has nothing to
    // clear for them.
    const FileTypeDescr* multi = FileTypeManager::registerType("OTM File", "OTM Files", "otm", code("OvTM"));
    const FileTypeDescr* bank = FileTypeManager::registerType("OTB File", "OTB Files", "otb", code("OvTB"));
    const FileTypeDescr* scriptArray = FileTypeManager::registerType("OTA File", "OTA Files", "ota", code("OQSA"));
    const FileTypeDescr* compressedWave = FileTypeManager::registerType("OCW File", "OCW Files", "ocw", code("????"));
    const FileTypeDescr* libraryContainer = FileTypeManager::registerType("OTX File", "OTX Files", "otx", code("????"));
    const FileTypeDescr* soundContainer = FileTypeManager::registerType("OQS File", "OQS Files", "oqs", code("????"));
    const FileTypeDescr* resourceContainer = FileTypeManager::registerType("OTR File", "OTR Files", "otr", code("OvTr"));
    const FileTypeDescr* rex = FileTypeManager::registerType("REX File", "REX Files", "rex", code("????"));
    const FileTypeDescr* rcy = FileTypeManager::registerType("RCY File", "RCY Files", "rcy", code("????"));
    const FileTypeDescr* rx2 = FileTypeManager::registerType("RX2 File", "RX2 Files", "rx2", code("????"));
    const FileTypeDescr* snd = FileTypeManager::registerType("SND File", "SND Files", "snd", code(".snd"));
    // The result is dropped: this type has no handle and joins no group.
    FileTypeManager::registerType("CFG File", "CFG Files", "cfg", code("Ocfg"));
    // s_hTypeGroup is a type in spite of its name, and staticDeInit clears it with the types.
    s_hTypeGroup = FileTypeManager::registerType("OTG File", "OTG Files", "otg", code("OvTG"));
    s_hTypePreset = FileTypeManager::registerType("OTP File", "OTP Files", "otp", code("OvTP"));

    // The instrument group holds kits up to version 3 only.
    s_hGroupProgram = FileTypeManager::registerGroup("Instrument", "Instruments");
    join(s_hTypeInstrument, s_hGroupProgram);
    join(s_hTypeKt1Kits, s_hGroupProgram);
    join(s_hTypeKt2Kits, s_hGroupProgram);
    join(s_hTypeKt3Kits, s_hGroupProgram);

    s_hGroupLibraryProgram = FileTypeManager::registerGroup("LibraryInstrument", "LibraryInstrument");
    join(s_hTypeInstrument, s_hGroupLibraryProgram);
    join(multi, s_hGroupLibraryProgram);
    join(bank, s_hGroupLibraryProgram);

    s_hGroupSnapshot = FileTypeManager::registerGroup("Snapshot", "Snapshots");
    join(s_hTypeSnapshot, s_hGroupSnapshot);

    // The handle names are one step off the labels: s_hGroupBank is labelled Multi and holds the
    // multi type, while s_hGroupContainer is labelled Bank and holds the bank type.
    s_hGroupBank = FileTypeManager::registerGroup("Multi", "Multis");
    join(multi, s_hGroupBank);

    s_hGroupContainer = FileTypeManager::registerGroup("Bank", "Banks");
    join(bank, s_hGroupContainer);

    s_hGroupMonolith = FileTypeManager::registerGroup("Monolith", "Monoliths");
    join(soundContainer, s_hGroupMonolith);
    join(libraryContainer, s_hGroupMonolith);
    join(resourceContainer, s_hGroupMonolith);

    s_hGroupRecycle = FileTypeManager::registerGroup("Recycle File", "Recycle Files");
    join(rex, s_hGroupRecycle);
    join(rcy, s_hGroupRecycle);
    join(rx2, s_hGroupRecycle);

    s_hGroupScriptArray = FileTypeManager::registerGroup("Script Array", "Script Arrays");
    join(scriptArray, s_hGroupScriptArray);

    // This group comes from the manager instead of being registered here, so the joins below
    // extend a standard group.
    s_hGroupTessoraSamples = FileTypeManager::getStdGroup(OV::GP::eGroupAudioFiles);
    s_hGroupTessoraDnDSampleTypes = FileTypeManager::getStdGroup(OV::GP::eGroupAudioFiles);
    s_hGroupDB3Samples = FileTypeManager::getStdGroup(OV::GP::eGroupAudioFiles);
    // One group behind three handles: add each type once.
    join(compressedWave, s_hGroupTessoraSamples);
    join(rex, s_hGroupTessoraSamples);
    join(rcy, s_hGroupTessoraSamples);
    join(rx2, s_hGroupTessoraSamples);
    join(snd, s_hGroupTessoraSamples);

    FileTypeManager::endRegister(s_regHandle);
}

void FileTypes::staticDeInit()
{
    // A negative number means no block is registered, so a call after a successful removal does
    // nothing.
    if (s_regHandle.number < 0)
        return;
    FileTypeManager::unregister(s_regHandle);
    // The descriptors are gone with the block: no handle may outlive it.
    if (s_regHandle.number < 0) {
        // Every handle set in staticInit has to be listed in one of these two loops; one left out
        // would keep pointing at a removed descriptor. If the number is still not negative, the
        // handles stay as they are and a later call tries again.
        for (const FileTypeDescr** type :
             {&s_hTypeInstrument, &s_hTypeSnapshot, &s_hTypeGroup, &s_hTypePreset, &s_hTypeKt1Kits, &s_hTypeKt2Kits,
              &s_hTypeKt3Kits, &s_hTypeKt4Kits, &s_hTypeKt2Cells, &s_hTypeKt3Cells, &s_hTypeKt4Cells,
              &s_hTypeKt3ConcatenatedPresets, &s_hTypeKt3AutomationList, &s_hTypeKt3Presets, &s_hTypeKt4Presets})
            *type = nullptr;
        for (const FileTypeGroupDescr** group :
             {&s_hGroupAllCells, &s_hGroupAllKits, &s_hGroupProgram, &s_hGroupLibraryProgram, &s_hGroupSnapshot,
              &s_hGroupBank, &s_hGroupContainer, &s_hGroupMonolith, &s_hGroupRecycle, &s_hGroupScriptArray,
              &s_hGroupTessoraSamples, &s_hGroupTessoraDnDSampleTypes, &s_hGroupDB3Samples})
            *group = nullptr;
    }
}
