#pragma once
// FileTypes: registers the sampler's own file types and groups (instruments, snapshots,
// containers, the imported drum-sampler and loop formats) with OV::GP::FileTypeManager as one
// registration block, and keeps handles to the ones other code looks up directly. Static only.
//
// Threads: staticInit and staticDeInit run on the main thread at start-up and shut-down; the
// handles are read from any thread in between (the registry guards its own lists).

#include "gp/FileTypeManager.h"

class FileTypes {
public:
    FileTypes() = delete;

    // Registers every type and group; once per run, after FileTypeManager::init.
    static void staticInit();
    // Removes the block again; does nothing when nothing is registered.
    static void staticDeInit();

    static inline OV::GP::FileTypeManager::RegistrationHandle s_regHandle{};

    static inline const OV::GP::FileTypeDescr* s_hTypeInstrument = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeSnapshot = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeGroup = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypePreset = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt1Kits = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt2Kits = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt3Kits = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt4Kits = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt2Cells = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt3Cells = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt4Cells = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt3ConcatenatedPresets = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt3AutomationList = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt3Presets = nullptr;
    static inline const OV::GP::FileTypeDescr* s_hTypeKt4Presets = nullptr;

    static inline const OV::GP::FileTypeGroupDescr* s_hGroupAllCells = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupAllKits = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupProgram = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupLibraryProgram = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupSnapshot = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupBank = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupContainer = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupMonolith = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupRecycle = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupScriptArray = nullptr;
    // Three names for the platform's standard audio-file group.
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupTessoraSamples = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupTessoraDnDSampleTypes = nullptr;
    static inline const OV::GP::FileTypeGroupDescr* s_hGroupDB3Samples = nullptr;
};
