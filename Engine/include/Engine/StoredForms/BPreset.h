#pragma once
// Presets: one part of an instrument or of the multi stored for reuse (an effect, an effect
// chain, a script, a group's source mode, a modulation table or curve, an internal modulator,
// an instrument's snapshot). Each kind is one chunk (id 0x30) whose body names what it holds
// and then the kind's data. A preset object addresses its target by program index (slot x 128
// + position, or 8192 + slot for the multi level of a slot), group (-1 the instrument level),
// index within the target and bus number (1 the instrument insert chain, 3..18 the insert
// buses, 20 the main chain). Main thread only; loads run with the target suspended.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>
#include <memory>
#include <vector>

class BEngine;
class BProgram;
class BGroup;

namespace OV::GP {
class MemoryStream;
class Stream;
} // namespace OV::GP

namespace SER {
class ReadContext;
class WriteContext;
} // namespace SER

class Preset : public SER::BSerializable {
public:
    // Levels a kind may be loaded to (getDestination).
    static constexpr int kLevelGroup = 1;
    static constexpr int kLevelInstrument = 2;
    static constexpr int kLevelMulti = 4;
    // Program indexes from here on address the multi level of slot (index - 8192).
    static constexpr int kMultiLevelProgramBase = 8192;

    // The preset kind for a BEngine::ePresetLocation (0..9); null for any other location.
    static std::unique_ptr<Preset> presetFactory(BEngine* engine, int location, int programIdx, int groupIdx,
                                                 int index, int busNumber, bool saveSamples, bool compressedSamples);

    Preset(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
           bool compressedSamples);
    ~Preset() override;

    virtual int getDestination() const = 0;
    // False when there is nothing to save (the kind may have told the user why).
    virtual bool checkPreConditionsForSave() { return true; }

    BEngine* getEngine() const noexcept { return m_engine; }
    int getProgramIdx() const noexcept { return m_programIdx; }
    int getGroupIdx() const noexcept { return m_groupIdx; }
    void setGroupIdx(int groupIdx) noexcept { m_groupIdx = groupIdx; }
    int getIndex() const noexcept { return m_index; }
    int getBusNumber() const noexcept { return m_busNumber; }
    void setBusNumber(int busNumber) noexcept { m_busNumber = busNumber; }
    bool getSaveSamples() const noexcept { return m_saveSamples; }
    bool getCompressedSamples() const noexcept { return m_compressedSamples; }
    // The addressed instrument; null for the multi level or when it does not exist.
    BProgram* getProgram() const;
    // The addressed group of that instrument; null at instrument level or when missing.
    BGroup* getGroup() const;

protected:
    BEngine* m_engine = nullptr;
    int m_programIdx = 0;
    int m_groupIdx = -1;
    int m_index = 0;
    int m_busNumber = 0;
    bool m_saveSamples = false;
    bool m_compressedSamples = false;
};

// The common body: whether the preset holds a surround panner, the effect locations it may go
// to, then the kind's data; reading repeats the kind's data for every selected group (group
// level) or every bus (all buses selected).
class PresetImpl : public Preset {
public:
    static constexpr std::uint16_t kChunkId = 0x30;
    using Preset::Preset;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return 1; }
    void preWrite(SER::WriteContext& context) override;
    void postWrite() override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;

    virtual bool containsSurroundPanner() const { return false; }
    virtual std::uint8_t getAllowedFXLocations() const { return 0; }

    // The target's state before a load, kept so that a failed load can put it back: for every
    // target the read would touch (the same groups or buses, in the same order), a tag and then
    // the backup object's body (getBackupObject) or, without one, the kind's own data. Restoring
    // reads each target back and runs postReadImpl for it, so the engine follows the old state.
    virtual void backupTarget(OV::GP::MemoryStream& out, SER::WriteContext& context);
    virtual void restoreTarget(OV::GP::MemoryStream& in, SER::ReadContext& context);

    // [main, target suspended] Keeps the target's state in memory (backupTarget with a file-name
    // table of its own); false when it could not be written (nothing is kept then). Call before
    // the read, with the preset's group index and bus number as the command gave them.
    bool keepTargetState();
    // Puts the kept state back after a failed read; false when none was kept or it could not be
    // read back whole. Never throws.
    bool restoreTargetState();

protected:
    // The object that holds everything one pass of the read may change in its target (a whole
    // effect array, a script slot, a snapshot); null: the kind's own data is written and read.
    virtual SER::BSerializable* getBackupObject() const { return nullptr; }
    // The (group index, bus number) of every pass the read makes, in order (see doRead).
    struct ReadTarget {
        int groupIdx;
        int busNumber;
    };
    std::vector<ReadTarget> readTargets() const;

    virtual void preWriteImpl(SER::WriteContext&) {}
    virtual void postWriteImpl() {}
    virtual void doWriteImpl(OV::GP::Stream& stream, SER::WriteContext& context) const = 0;
    // Refusals raise SER::BWrongValue; otherwise the target is made ready for the data.
    virtual void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations)
    {
        (void)containsSurroundPanner;
        (void)allowedLocations;
    }
    virtual void doReadImpl(OV::GP::Stream& stream, SER::ReadContext& context) = 0;
    virtual void postReadImpl() {}

private:
    struct KeptState;
    // Shared so that kinds need not see the definition (their constructors are inherited).
    std::shared_ptr<KeptState> m_keptState;
};

// Kinds whose data is the object body of one stored object of the target.
class BSerializablePreset : public PresetImpl {
public:
    using PresetImpl::PresetImpl;
    // The target object; null when it does not exist.
    virtual SER::BSerializable* getObject() const = 0;

protected:
    // The target object itself, unless a kind keeps more.
    SER::BSerializable* getBackupObject() const override { return getObject(); }
    // SER::BWrongValue when there is no object.
    void doWriteImpl(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doReadImpl(OV::GP::Stream& stream, SER::ReadContext& context) override;
};

// ---- the kinds --------------------------------------------------------------------------------

class InsertFXPreset : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;
    int getDestination() const override { return 7; }
    bool checkPreConditionsForSave() override;
    SER::BSerializable* getObject() const override;
    bool containsSurroundPanner() const override;
    std::uint8_t getAllowedFXLocations() const override;

protected:
    void preWriteImpl(SER::WriteContext& context) override;
    void postWriteImpl() override;
    SER::BSerializable* getBackupObject() const override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    void postReadImpl() override;

private:
    bool m_pannerLoaded = false; // the read brought a surround panner
};

class SendFXPreset : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;
    int getDestination() const override { return 2; }
    bool checkPreConditionsForSave() override;
    SER::BSerializable* getObject() const override;
    bool containsSurroundPanner() const override;
    std::uint8_t getAllowedFXLocations() const override;

protected:
    void preWriteImpl(SER::WriteContext& context) override;
    void postWriteImpl() override;
    SER::BSerializable* getBackupObject() const override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    void postReadImpl() override;
};

class InsertFXChainPreset : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;
    int getDestination() const override { return 3; }
    SER::BSerializable* getObject() const override;
    bool containsSurroundPanner() const override;
    std::uint8_t getAllowedFXLocations() const override;

protected:
    void preWriteImpl(SER::WriteContext& context) override;
    void postWriteImpl() override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    void postReadImpl() override;

private:
    bool m_pannerLoaded = false; // the read brought a surround panner
};

class SendFXChainPreset : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;
    int getDestination() const override { return 2; }
    SER::BSerializable* getObject() const override;
    bool containsSurroundPanner() const override;
    std::uint8_t getAllowedFXLocations() const override;

protected:
    void preWriteImpl(SER::WriteContext& context) override;
    void postWriteImpl() override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    void postReadImpl() override;
};

class IntModPreset : public BSerializablePreset {
public:
    IntModPreset(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
                 bool compressedSamples);
    ~IntModPreset() override;
    int getDestination() const override { return 1; }
    bool checkPreConditionsForSave() override;
    SER::BSerializable* getObject() const override;

protected:
    // The modulator slot, empty or not.
    SER::BSerializable* getBackupObject() const override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    void postReadImpl() override;

private:
    // The replaced modulator's targets, kept across the read (a modulator block of its own).
    struct KeptTargets;
    std::unique_ptr<KeptTargets> m_kept;
};

// The table or curve of one modulation assignment of a group, addressed as the modulation router
// addresses a row: the index names the modulator (0..15 internal, 16..47 external), the bus
// number the entry of its target list.
class TablePreset : public PresetImpl {
public:
    using PresetImpl::PresetImpl;
    int getDestination() const override { return 1; }
    bool checkPreConditionsForSave() override;

protected:
    // Both transformations of the target and its mode.
    SER::BSerializable* getBackupObject() const override;
    void doWriteImpl(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doReadImpl(OV::GP::Stream& stream, SER::ReadContext& context) override;
    void postReadImpl() override;

private:
    struct Backup;
    static std::shared_ptr<Backup> makeBackup(TablePreset* preset);
    std::shared_ptr<Backup> m_backup = makeBackup(this);
};

class SrcModePreset : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;
    int getDestination() const override { return 1; }
    SER::BSerializable* getObject() const override;

protected:
    // The source-mode block; reading it back remembers the mode it replaces, as a read does.
    SER::BSerializable* getBackupObject() const override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    // Names the group being read in the context, for the block's own corrections.
    void doReadImpl(OV::GP::Stream& stream, SER::ReadContext& context) override;
    void postReadImpl() override;

private:
    int m_previousPlaybackMode = 0; // the group's mode before the read
    struct Backup;
    static std::shared_ptr<Backup> makeBackup(SrcModePreset* preset);
    std::shared_ptr<Backup> m_backup = makeBackup(this);
};

class ScriptPreset : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;
    int getDestination() const override { return 2; }
    bool checkPreConditionsForSave() override;
    SER::BSerializable* getObject() const override;

protected:
    void preWriteImpl(SER::WriteContext& context) override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    void postReadImpl() override;
};

class MultiScriptPreset : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;
    int getDestination() const override { return 4; }
    bool checkPreConditionsForSave() override;
    SER::BSerializable* getObject() const override;

protected:
    void preWriteImpl(SER::WriteContext& context) override;
    void preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations) override;
    void postReadImpl() override;
};

// An instrument's snapshot as a preset (its own for a negative program index).
class Snapshot : public BSerializablePreset {
public:
    Snapshot(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
             bool compressedSamples);
    ~Snapshot() override;
    int getDestination() const override { return 2; }
    SER::BSerializable* getObject() const override;

private:
    // The free snapshot of a preset without an instrument.
    struct Own;
    std::unique_ptr<Own> m_own;
};
