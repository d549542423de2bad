#pragma once
// BSnapshot: a sound variation of one instrument without the instrument itself: the playing
// settings of its groups, its instrument insert, send and bus effect chains and the persistent
// values of script slots 0..4, plus the record of the snapshot file last loaded or saved (sound
// info, controller pages, item uuid, name, file). Embedded in its instrument; a snapshot preset
// without an instrument owns a free one, which reads nothing. Control threads only; reads run
// with the instrument's slot suspended. Every record takes the next number of a process-wide
// counter so that the user interface can tell a change of instrument.
//
// BGroupSnapshot: the playing settings of one group, made on the fly by the snapshot body for
// the group it refers to.
//
// BSnapshotMetaData: which instrument a snapshot file was made from (its file, library name and
// instrument name), stored in front of the snapshot.

#include "Core/BFileName.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Serialization/BSerializable.h"
#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/ItemUuid.h"
#include "OVSound/SoundInfo2.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class BGroup;
class BLibrary;
class BProgram;

class BSnapshot : public SER::BSerializable {
public:
    static constexpr std::uint16_t kChunkId = 0x4f;
    static constexpr std::uint16_t kVersion = 1;
    // The chunk id in front of the group list.
    static constexpr std::uint16_t kGroupListId = 0x33;
    // Script slots whose persistent values a snapshot carries.
    static constexpr int kNumStoredScripts = 5;

    explicit BSnapshot(BProgram* program);
    ~BSnapshot() override;
    BSnapshot(const BSnapshot&) = delete;
    BSnapshot& operator=(const BSnapshot&) = delete;

    BProgram* GetProgram() const noexcept { return m_program; }
    // This record's own number.
    std::int32_t GetId() const noexcept { return m_id; }
    // Numbers handed out so far; the next record gets this one. The same for every record, and
    // changed by every new one (an instrument was made).
    static std::int32_t NextId() noexcept { return s_nextId.load(); }
    static std::int32_t getID() noexcept { return NextId(); }

    const std::string& getSnapshotName() const noexcept { return name; }
    // Also the instrument's current-snapshot name.
    void setSnapshotName(const std::string& text);

    // The instrument's library: by its library id (through the second id's upper half when set),
    // else by its library file; null when none or for a free snapshot.
    BLibrary* getLibrary() const;
    // The library's name, "Tessora" without one.
    std::string getLibraryName() const;
    std::string getInstrumentName() const;
    // Factory snapshots are offered: the instrument asks for them and its library has an id.
    bool hasFactoryMenu() const;
    // <library base>/Snapshots/<snapshot folder, or the instrument's name>; empty without the
    // library or its base folder.
    BFileName getFactoryPath() const;
    // The factory path for a library known by its file; else the user-content folder with the
    // library's and the instrument's names. False when there is no user-content folder.
    bool getUserPath(BFileName& path) const;
    void addUserSubPath(BFileName& path) const;

    // ---- chunk body (BSnapshotChunk.cpp) ----
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kVersion; }
    void preWrite(SER::WriteContext& context) override;
    void preRead() override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    OV::SOUND::SoundInfo2 soundInfo;
    bool loadedFromFile = false;
    OV::SOUND::ControllerGroupCollection controllerGroups;
    std::unique_ptr<OV::SOUND::ItemUuid> uuid;
    std::string name;
    BFileName path;
    // Set by scripts; a snapshot of a non-zero type restarts the scripts instead of recompiling.
    std::int32_t type = 0;

private:
    static inline std::atomic<std::int32_t> s_nextId{0};

    BProgram* m_program = nullptr;
    std::int32_t m_id = 0;
};

class BGroupSnapshot : public SER::BSerializable {
public:
    static constexpr std::uint16_t kChunkId = 0x50;
    static constexpr std::uint16_t kVersion = 3;

    explicit BGroupSnapshot(BGroup* group) noexcept : m_group(group) {}

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kVersion; }
    // Takes volume, pan, tune, source mode and purge state from the group.
    void preWrite(SER::WriteContext& context) override;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

private:
    BGroup* m_group = nullptr;
    float m_volume = 0.0f;
    float m_pan = 0.0f;
    float m_tuneLog2 = 0.0f;
    BParSrcMode m_srcMode;
    bool m_purged = false;
};

class BSnapshotMetaData : public SER::BSerializable {
public:
    static constexpr std::uint16_t kChunkId = 0x51;
    static constexpr std::uint16_t kVersion = 1;

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    void setLoadCategories(const std::string& libraryName, const std::string& instrumentName);
    // Both stored categories equal the texts byte for byte.
    bool checkLoadCategories(const std::string& libraryName, const std::string& instrumentName) const;

    BFileName instrumentFile;
    std::string loadCategory1; // the instrument's library name
    std::string loadCategory2; // the instrument's name
};
