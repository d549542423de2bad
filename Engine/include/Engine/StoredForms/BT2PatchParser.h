#pragma once
// BT2PatchParser: the reader of version-2 text patch files. It checks the 170-byte header,
// inflates the body, runs the grammar over the text and, as elements open and close, creates the
// engine's objects (multi, slots, instruments, groups, zones) and hands each element's tag lists
// to the PrsSetValues reader of the object the element describes. It also checks such a file for
// missing samples without changing the engine, reads presets into effect, modulator and script
// slots, and reads output-configuration files.
//
// Threads: the loading thread (the load command's), one read at a time. The engine objects are
// changed through the object model, which synchronises with the audio thread itself; the caller
// keeps the slots that a read replaces suspended. A reader object serves reads in a row; no file,
// string block or context entry outlives an operation.
//
// Every index that the text carries (slots, instruments, groups, zones, effect, modulator,
// script, loop, output and voice-group slots) is checked against its range before it is used;
// an element whose index falls outside is dropped.

#include "Engine/StoredForms/BPatchParserBase.h"
#include "Engine/StoredForms/T2PatchActions.h"
#include "Engine/StoredForms/T2PatchScanner.h"

#include "Core/BFileName.h"
#include "Core/BPatchHeaderV2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BEngine;
class BFileCompressed;
class BMissingSamples;
class BProgram;
class BGroup;
class BZone;
class QGLProgressDialogFrontend;

class BT2PatchParser : public T2PatchScanner, public BPatchParserBase {
public:
    // Load modes.
    enum Mode : int {
        kModeCheck = 0,
        kModeMulti = 1,
        kModeBank = 2,
        kModeInstrument = 3,
        kModeGroup = 4,
        kModeGroupKeepRouting = 5,
        kModeZones = 6,
        kModePreset = 7,
    };
    // Results of the read operations.
    enum Result : int {
        kOk = 0,
        kUnsupportedPresetEffect = 1,
        kCannotOpen = 2,
        kHashMismatch = 3,
        kWrongFileType = 4,
        kNeedsNewerApplication = 5,
        kAborted = 11,
        kWriterTooOld = 12,
        kMultiDoesNotFit = 13,
    };

    static constexpr std::uint32_t kSecondMagic = 0x3E012A72;
    // Writers from 2.1.9.12 on store the header hash; files older than 1.9.9.29 are not read.
    static constexpr std::uint32_t kFirstHashedWriter = 0x0201090C;
    static constexpr std::uint32_t kOldestReadableWriter = 0x0109091D;
    // Output-configuration files: two words before the text, in the writer's byte order.
    static constexpr std::uint32_t kOutputConfMagic = 0x110FA673;
    static constexpr std::uint32_t kOutputConfVersion = 0x00011000;

    BT2PatchParser();
    explicit BT2PatchParser(BEngine* engine);
    ~BT2PatchParser() override;

    void SetEngine(BEngine* engine) noexcept { m_engine = engine; }

    // A multi (mode 1), bank (2, target = slot), instrument (3), group (4, 5) or zone list (6).
    int ReadPatch(const BFileName& file, int mode, int targetProgram, int targetGroup,
                  QGLProgressDialogFrontend* progress, bool loadSamples, bool addToMulti);
    // The same from a file image in memory (copied).
    int ReadPatchFromMemory(const void* data, int size, QGLProgressDialogFrontend* progress, int mode,
                            int targetProgram, int targetGroup);
    // A preset file into a slot of the target (mode 7).
    int ReadPreset(const BFileName& file, int targetProgram, int targetGroup, int presetSlot, int presetType,
                   int presetBus, int presetLocation);
    // Missing-sample checks: nothing in the engine changes, findings go to `missing`.
    int CheckForSamples(const BFileName& file, BMissingSamples& missing, bool reportMissingFiles,
                        QGLProgressDialogFrontend* progress);
    int CheckForSamplesMem(const void* data, int size, BMissingSamples& missing, QGLProgressDialogFrontend* progress);
    // Only the header checks of a read in `mode` (results 0, 2, 3, 4, 5, 12): a load asks before
    // it removes what the file would replace, so that a refused file leaves the target as it was.
    int ProbeHeader(const BFileName& file, int mode);
    int ProbeHeaderMem(const void* data, int size, int mode);
    // An output-configuration file into the multi's output configuration; true when read.
    bool ReadOutputConfiguration(const BFileName& file);

    // One pass of the grammar over what LexerInput delivers, with a fresh string pool and a
    // context stack holding 0: 0 accepted, 1 syntax error, 2 stack exhausted. The rest of the
    // input is scanned away afterwards, so the same object can read again.
    int ParseText();

    // After ReadPreset: the preset held an effect that its slot does not offer.
    bool PresetRefused() const noexcept { return m_unsupported; }
    // Set once the read is aborted (by a parse message or by an element the read refuses).
    bool Aborted() const noexcept { return m_aborted; }
    // The first parse message of the last parse and its line.
    const std::string& ErrorMessage() const noexcept { return m_errorMessage; }
    int ErrorLine() const noexcept { return m_errorLine; }
    // The text of the message shown for a parse error.
    static std::string ParseErrorText(int line, const char* message);

    // The context stack: depth 0 is the top entry; -1 past its bottom.
    void SetContext(std::int32_t context);
    void LeaveContext();
    std::int32_t Context(std::size_t depth = 0) const noexcept;

    // Reader actions, named after the grammar's callbacks. Set takes every list it is given.
    virtual void CreateBank(const char* name, const char* version);
    virtual void CloseBank();
    virtual void CreateProgramContainer(const char* index, const char* name, const char* type, const char* version);
    virtual void CloseProgramContainer();
    virtual void CreateProgram(const char* index, const char* name, const char* version);
    virtual void CloseProgram();
    virtual void CreateGroup(const char* index, const char* name, const char* version);
    virtual void CloseGroup();
    virtual void CreateZone(const char* index, const char* groupIndex, const char* version);
    virtual void CloseZone();
    virtual void CreatePreset(const char* version);
    virtual void SetOutputIdx(int index);
    virtual void Set(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagList* third,
                     BT2PrsVTagList* fourth, BT2PrsVTagListList* lists);
    // Leaving an "Outputs" element: the multi's output configuration is checked.
    virtual void CheckOutputConfiguration();

protected:
    friend void T2PatchParseError(BT2PatchParser* reader, const char* message);

    int LexerInput(char* buffer, int maxSize) override;
    void NewLineNotify() override;
    void ParseError(const char* message) override;

private:
    void Prepare();
    void CleanUp() noexcept;
    int RunParse();
    bool OpenFile(const BFileName& file);
    bool OpenMemory(const void* data, int size);
    // Reads and checks the header of the open file (items 1 to 7 of a read).
    int CheckHeader();
    int ReadPatchInt();
    void UndoPartialLoad();
    void Complete(bool headerAccepted);
    void ReadSoundInfo();

    // Set in check mode and in a normal read.
    void CheckSet(int kind, const BT2PrsVTagList* first, const BT2PrsVTagList* second);
    void ReadSet(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagListList* lists);
    void SetEffect(const BT2PrsVTagList* first, const BT2PrsVTagList* second);
    void SetInternalModulator(const BT2PrsVTagList* first, const BT2PrsVTagList* second,
                              const BT2PrsVTagListList* lists);
    void SetExternalModulator(BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagListList* lists);
    void SetPresetTable(const BT2PrsVTagList* first);
    void SetParameters(BT2PrsVTagList* first);
    void SetScript(const BT2PrsVTagList* first);
    void SetAutomation(const BT2PrsVTagList* first);
    // A file the check looks for: resolved against the patch folder, reported when missing (or,
    // without report missing files, when present).
    void CheckFile(BFileName file, bool hasStoredTime, std::int64_t storedTime);
    BFileName Resolve(const BFileName& file) const;

    // Check mode (mode 0, or a missing-sample check) reads nothing into the engine.
    bool Checking() const noexcept { return m_checkOnly || m_mode == kModeCheck; }
    bool Refuses() const noexcept { return Checking() || m_aborted; }
    bool InPresetMode() const noexcept { return m_mode == kModePreset; }
    // A preset file holds only its preset item, an output-configuration file only its outputs.
    bool RefusesStructure() const noexcept { return InPresetMode() || m_outputsOnly; }
    bool InGroupModes() const noexcept { return m_mode >= kModeGroup && m_mode <= kModeZones; }
    void Abort() noexcept { m_aborted = true; }
    // The slot an element's own index or the preset slot names.
    int SlotIndex(int scope) const noexcept { return InPresetMode() && m_presetSlot >= 0 ? m_presetSlot : scope; }
    BProgram* CurrentProgram() const noexcept;
    BGroup* CurrentGroup() const noexcept;
    BZone* CurrentZone() const noexcept;
    BFileName PatchFolder() const;
    // The header's instrument count.
    unsigned InstrumentCount() const noexcept;

    BEngine* m_engine = nullptr;
    std::unique_ptr<BFileCompressed> m_file;
    BFileName m_fileName;
    int m_currentProgram = -1;
    int m_currentGroup = -1;
    int m_currentZone = -1;
    int m_currentContainer = -1;
    int m_mode = kModeCheck;
    bool m_addToMulti = false;
    int m_slotOffset = 0;
    bool m_slotOverflow = false;
    std::uint32_t m_libraryId = 0;
    int m_targetProgram = -1;
    int m_targetGroup = -1;
    int m_byteOrder = 1;
    bool m_keptSolo = false;
    bool m_keptMute = false;
    std::int16_t m_keptMidiChannel = -1;
    std::int32_t m_keptOutput = -1;
    bool m_loadSamples = false;
    int m_presetSlot = -1;
    int m_presetBus = -1;
    int m_presetLocation = -1;
    BPatchHeaderV2 m_header;
    std::uint32_t m_lastWriterVersion = 0;
    std::vector<std::int32_t> m_context;
    QGLProgressDialogFrontend* m_progress = nullptr;
    double m_sampleBytesRead = 0.0;
    unsigned m_programsRead = 0;
    bool m_aborted = false;
    float m_progressValue = 0.0f;
    float m_secondProgressValue = 0.0f;
    std::string m_progressText;
    std::string m_progressString;
    bool m_zonesRemoved = false;
    bool m_unsupported = false;
    int m_outputIndex = -1;
    // Reading an output-configuration file.
    bool m_outputsOnly = false;
    // Zones of the target instrument before a group or zone-list read.
    int m_zonesBefore = 0;
    // The body's length field and whether the header passed its checks (for the completion).
    std::uint32_t m_bodyLength = 0;
    std::string m_errorMessage;
    int m_errorLine = 0;
};
