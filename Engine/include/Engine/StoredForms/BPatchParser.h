#pragma once
// BPatchParser: the reader of version-1 text patches (instruments, banks, old effect, filter and
// modulator presets) and of drum-sampler kits. It checks the 36-byte binary header, runs the
// grammar over the text behind it and answers the grammar's callbacks by creating and filling
// the multi's programs, groups and zones through the engine. One object per load, used on the
// thread of the load command while the engine keeps what is being read from the audio thread;
// two process-wide flags keep a second read (or a second missing-sample check) from starting
// while one runs, on this thread or another.

#include "Core/BFileName.h"
#include "Core/BPatchParser.h"
#include "Core/BPrsVTag.h"
#include "Core/BString.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/StoredForms/BPatchParserBase.h"
#include "Engine/StoredForms/PatchActions.h"
#include "Engine/StoredForms/PatchScanner.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class BEngine;
class BFile;
class BGroup;
class BMissingSamples;
class BProgram;
class BZone;
class QGLProgressDialogFrontend;

class BPatchParser : public PatchScanner, public BPatchParserBase {
public:
    // Header magics (first, then the streaming header's) and the newest header version of each
    // document kind.
    static constexpr std::uint32_t kInstrumentMagic = 0x7FA89012;
    static constexpr std::uint32_t kInstrumentStreamingMagic = 0xB36EE55E;
    static constexpr std::uint32_t kBankMagic = 0xAB85EF01;
    static constexpr std::uint32_t kBankStreamingMagic = 0xA4D6E55A;
    static constexpr std::uint32_t kPresetMagic = 0x10874353;
    static constexpr std::uint32_t kPresetStreamingMagic = 0x74B5A69B;
    static constexpr std::uint16_t kInstrumentMaxVersion = 0x80;
    static constexpr std::uint16_t kPresetMaxVersion = 0x50;
    static constexpr int kHeaderSize = 36;
    static constexpr int kProgressLoading = 9;
    static constexpr int kProgressSearching = 21;

    explicit BPatchParser(BEngine* engine = nullptr);
    ~BPatchParser() override;
    BPatchParser(const BPatchParser&) = delete;
    BPatchParser& operator=(const BPatchParser&) = delete;

    void SetEngine(BEngine* engine) noexcept { m_engine = engine; }
    // Parse errors in a message box (on by default).
    void SetShowMessages(bool show) noexcept { m_showMessages = show; }

    // Result codes: 0 read; 1 busy or a parse error; 2 the file cannot be opened; 4 wrong magic;
    // 5 header newer than the kind allows; 11 cancelled; 13 no slot left for appended programs.
    int ReadPatch(const BFileName& file, bool isBank, int targetProgram, int targetGroup,
                  QGLProgressDialogFrontend* progress, bool showMessages, bool isKit, bool append);
    // The same over a file image in memory (no kit fallback: an image always has a header).
    int ReadPatchMem(const void* data, int bytes, bool isBank, int targetProgram, bool showMessages);
    int ReadPreset(const BFileName& file, int programIdx, int groupIdx, int slot, bool presetFlag);
    // Collects the sample files the document names: the missing ones (collectMissing) or the
    // existing ones. 0, 1, 2, 4 or 5 as ReadPatch.
    int CheckForSamples(const BFileName& file, BMissingSamples& missing, bool collectMissing,
                        QGLProgressDialogFrontend* progress);

    // One pass of the grammar over the text that input delivers from its current position:
    // argument stack emptied, line 1, then the rest of the text scanned away. Patchparse's result.
    int ParseInput(BFile& input);

    // Process-wide busy flags.
    static bool ReadRunning() noexcept { return s_reading.load(); }
    static bool CheckRunning() noexcept { return s_checking.load(); }

    // ---- argument stack and tags (grammar callbacks) ----
    void PushArg(const char* text);
    std::uint16_t PopArgVersion();
    std::int32_t PopArgInt();
    // The top entry's text (empty while aborted or on an empty stack).
    BString PopArgString();
    BPrsVTag* MakeVTag();
    BPrsVTagList* ConcatVTagList(BPrsVTagList* first, BPrsVTagList* second);
    // A tag begins: error recovery drops what an unreadable tag pushed.
    void BeginVTag() noexcept;
    void DropVTag();
    std::size_t ArgCount() const noexcept { return m_argCount; }
    // Drops the top entries without reading them.
    void DropArgs(std::size_t count) noexcept { m_argCount -= count < m_argCount ? count : m_argCount; }

    // ---- element callbacks; virtual so that the grammar can be watched on its own ----
    virtual void CreateBank();
    virtual void CloseBank();
    virtual void CreateProgram();
    virtual void CloseProgram();
    virtual void CreateGroup();
    virtual void CloseGroup();
    virtual void CreateZone();
    virtual void CloseZone();
    virtual void CreatePreset();
    // Takes the list (null for an empty element).
    virtual void SetVTagList(int owner, int element, BPrsVTagList* list);
    virtual void CreateKettlorProgram(int hasVolume);
    virtual void CloseKettlorProgram();
    virtual void CreateKettlorSlot(BPrsVTagList* list);
    virtual void CloseKettlorSlot();
    virtual void CreateKettlorLayer();
    virtual void CloseKettlorLayer();

    bool Aborted() const noexcept { return m_aborted; }
    bool HadParseError() const noexcept { return m_parseError; }
    short ByteOrder() const noexcept { return m_byteOrder; }
    bool StreamingHeader() const noexcept { return m_streamingHeader; }

protected:
    friend void PatchParseError(BPatchParser* reader, const char* message);

    int LexerInput(char* buffer, int maxSize) override;
    void NewLineNotify() override;
    void ParseError(const char* message) override;

private:
    enum class Kind { instrument, bank, preset, kit };
    struct Header;

    int ReadOpened(std::unique_ptr<BFile> input, const BFileName* file, bool isBank, bool isKit, std::int64_t length);
    // The header check of ReadPatch and CheckForSamples: 0, 2, 4 or 5; the input may be replaced
    // by a plain file for a kit.
    int CheckHeader(std::unique_ptr<BFile>& input, const BFileName* file, Kind kind, bool isBankFlag,
                    std::int64_t& textStart);
    void PreparePaths(const BFileName& file);

    BProgram* CurrentProgram() const;
    BGroup* CurrentGroup() const;
    BZone* CurrentZone() const;
    BZone* ZoneOf(int zoneIdx) const;
    int SlotOrMinusOne() const noexcept { return m_presetProgram != -1 ? m_presetSlot : -1; }
    void SetGroupList(int element, BPrsVTagList* list);
    void SetZoneList(int element, BPrsVTagList* list);
    void SetProgramList(int element, BPrsVTagList* list);
    void SetIntMod(BPrsVTagList* list);
    void SetAutomationObject(BPrsVTagList* list);
    void CheckSampleList(BPrsVTagList& list);
    void RemoveForParseError();
    void ShowError(const char* text);

    // Kits.
    void ResetSlotState();
    void ApplySlotAttribute(const BPrsVTag& tag);
    void SetKettlorModDest(int row, int code);
    void SetKettlorModSource(int row, int code);

    BEngine* m_engine = nullptr;

    bool m_bankFile = false;
    bool m_append = false;
    std::int32_t m_appendBase = 0;
    bool m_tooManyPrograms = false;
    bool m_aborted = false;
    short m_byteOrder = 2;
    std::uint16_t m_zoneVersion = 0;
    std::uint16_t m_programVersion = 0;
    std::uint16_t m_bankVersion = 0;
    std::int32_t m_currentGroup = -1;
    std::int32_t m_currentZone = -1;
    std::int32_t m_currentProgram = -1;
    bool m_presetFlag = false;
    BPrsVTagList* m_pendingModTable = nullptr;
    std::uint16_t m_pendingModTableVersion = 0;
    std::int32_t m_targetProgram = -1;
    std::int32_t m_targetGroup = -1;
    std::int32_t m_presetSlot = -1;
    std::int32_t m_presetProgram = -1;
    std::int32_t m_presetGroup = -1;
    BString m_patchName;
    // The argument stack: its first m_argCount entries.
    std::vector<BString> m_args;
    std::size_t m_argCount = 0;
    bool m_streamingHeader = false;
    QGLProgressDialogFrontend* m_progress = nullptr;
    float m_progressValue = 0.0f;
    const char* m_progressText = nullptr;
    BFile* m_input = nullptr;
    bool m_showMessages = true;
    bool m_parseError = false;
    // The last ReadPatch found another read running and did nothing.
    bool m_refusedBusy = false;
    std::int32_t m_lineCount = 0;
    BFileName m_patchFolder;
    // Arguments on the stack when the tag being read began; -1 outside a tag.
    std::int64_t m_tagMark = -1;
    // Programs this read reset or created, in order: a parse error removes these and nothing else.
    std::vector<std::int32_t> m_createdPrograms;

    // Kit slot state and scratch blocks (the blocks made by the first slot).
    struct SlotState {
        std::int32_t lowKey = 60;
        std::int32_t highKey = 60;
        std::int32_t rootKey = 60;
        bool resetLoops = false;
        bool oneShotEnvelope = false;
        float volume = 1.0f;
        float pan = 0.5f;
        float pitch = 1.0f;
        std::int32_t sampleStart = 0;
        std::int32_t loopStart = 0;
        std::int32_t loopLength = 0;
        std::int32_t loopCount = 0;
        std::int32_t status = 0;
    };
    SlotState m_slot;
    std::unique_ptr<BParInternalMod[]> m_kitIntMods;
    std::unique_ptr<BParExternalMod[]> m_kitExtMods;
    std::unique_ptr<BParFX[]> m_kitFX;

    static std::atomic<bool> s_reading;
    static std::atomic<bool> s_checking;
};
