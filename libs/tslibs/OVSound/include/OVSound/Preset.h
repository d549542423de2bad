#pragma once
// OV::SOUND::Preset (101, 'OVSD'): one stored sound. Its children are fixed at construction and
// sit in the list in the order of their keys 0, 2, 1: the sound information item (key 0), the
// controller assignments item (key 2) and a subtree item (key 1, compression off) holding the
// preset chunk item into which the engine writes its chunk tree. Nothing else is ever appended.
// Own data after the base item frame: data version 1, Boolean factory flag, u32 authoring
// application id, the authoring version record {u32 1, wide string of four parts}.
//
// OV::SOUND::AuthoringApplicationInfo: the authoring version record and the library-wide record
// of the application that uses the library (set once at start-up, only read afterwards).
//
// One thread at a time; accessors return pointers into the children, valid while the preset lives.

#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/Item.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "OVSound/SubtreeItem.h"

#include "gp/VersionNumber.h"

namespace OV::SOUND {

class AuthoringApplicationInfo {
public:
    // The application id and version every new preset and module carries.
    static const AuthoringApplication& getInstance() noexcept { return AuthoringApplication::get(); }
    // The record; false, when the stream has no storage in a state that allows writing.
    static bool writeVersion(Stream& stream, const OV::GP::VersionNumber& version);
    // False, nothing more read, for a record version other than 1 or a text the data cannot hold;
    // otherwise the text parsed as a version (fewer than four parts give an invalid version).
    static bool readVersion(Stream& stream, OV::GP::VersionNumber& version);

    // Whether a preset's factory flag reaches the stream; false in this system.
    static bool s_bFactoryContentFlagCanBeWritten;
};

class Preset : public Item {
public:
    static constexpr std::uint32_t kItemID = 101;
    static constexpr std::uint32_t kItemId = kItemID;
    static constexpr std::uint32_t kSoundInfoKey = 0;
    static constexpr std::uint32_t kSubtreeKey = 1;
    static constexpr std::uint32_t kControllerGroupsKey = 2;

    Preset();
    // The item base (new uuid, clones of the children under the same keys), the factory flag,
    // the authoring id and version.
    Preset(const Preset& other);
    ~Preset() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "Preset"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new Preset(*this); }
    // "ov_factory_flag", "authoring-app", "authoring-app-version".
    void exportProperties(Properties& properties) const override;
    // The application id when "authoring-app" is a number; the version always (zeros without the key).
    void importProperties(const Properties& properties) override;
    // Always false: the children are fixed.
    bool appendChildItem(Item* child) override;
    using Item::appendChildItem;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    // The record of the sound information item; null without one or while its reading is deferred.
    SoundInfo2* getSoundInfo() noexcept;
    const SoundInfo2* getSoundInfo() const noexcept;
    // Into the sound information item, also while its reading is deferred; nothing without one.
    void setSoundInfo(const SoundInfo2& info);
    // Null when there is no controller assignments item.
    const ControllerGroupCollection* getControllerGroups() const noexcept;
    ControllerGroupCollection* getControllerGroups() noexcept;
    // False when there is no controller assignments item.
    bool setControllerGroups(const ControllerGroupCollection& groups);
    // The chunk of the subtree item's first visible child or, with none visible, of its first
    // hidden one; null when that child is no preset chunk item or missing.
    PresetChunk* getPresetChunk() const noexcept;
    // Sets the subtree item's flag and hides (on) or shows (off) its children, so the preset
    // chunk is written compressed exactly when compression is on.
    void setUseCompression(bool on);
    bool getUseCompression() const noexcept;

    bool getFactoryFlag() const noexcept { return m_factoryFlag; }
    void setFactoryFlag(bool on) noexcept { m_factoryFlag = on; }
    std::uint32_t getAuthoringApplicationID() const noexcept { return m_authoringID; }
    const OV::GP::VersionNumber& getAuthoringApplicationVersion() const noexcept { return m_authoringVersion; }

private:
    SubtreeItem* subtree() const noexcept;

    bool m_factoryFlag = false;
    std::uint32_t m_authoringID;
    OV::GP::VersionNumber m_authoringVersion;
};

namespace detail {
// A new item of a built-in kind through the process-wide factory; the library's own kind when
// no factory is installed or it makes none of that kind. Null for kinds the library lacks.
std::unique_ptr<Item> MakeBuiltInItem(std::uint32_t itemID);
// The smallest key from 100 up that `parent` does not hold; Item::kNoFreeKey when none is left.
std::uint32_t NextFreeKeyFrom100(const Item& parent) noexcept;
} // namespace detail

} // namespace OV::SOUND
