#pragma once
// The sampler's own kinds of the preset item container, in its domain 'OVT4', and the factory
// that makes them.
//
// BOVSoundPreset (3, 'OVT4'): the preset every instrument, multi and host chunk is stored as; a
// Preset that also counts as (101, 'OVSD') and (106, 'OVSD'). Its record wraps the preset's frame
// in one of its own ({frame header 'OVT4' 3}, the preset's frame, U16 version 0). Files of earlier
// builds end the frame with a U32 data version 1 instead; the reader tells the two apart by the
// bytes the frame has left and takes both. On creation it appends its sound header child under
// position key 1001 (through the process-wide factory, so the sampler's factory must be installed)
// and keeps it as its header; a copy and a completed read look the child up again.
//
// BOVSoundHeader (4, 'OVT4'): a copy of the 222-byte patch header of the stored patch, written
// right after the base item frame and read back as exactly 222 bytes.
//
// OVSItemFactory: the library's factory plus the two kinds above; every other pair is handed on.
// One static object, installed at start-up right after the library's set-up.
//
// BOVSRepository: the repository of the sampler's files and host chunks. After each load it
// locates the sampler's preset in the loaded tree (the first BOVSoundPreset, breadth first), so
// the body readers work on that one; a new preset is added with addPreset.
//
// Items and trees: one thread at a time. The factory holds no state.

#include "OVSound/Preset.h"
#include "OVSound/Repository.h"
#include "OVSound/RepositoryFactory.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace OV::SOUND {
class Item;
}

class BOVSoundHeader;
class BPatchHeaderV42;

class BOVSoundPreset : public OV::SOUND::Preset {
public:
    // "OVT4" packed first character high.
    static constexpr std::uint32_t kDomainID = 0x4F565434;
    static constexpr std::uint32_t kItemID = 3;
    static constexpr std::uint32_t kHeaderKey = 1001;
    // The preset's own version after the preset payload.
    static constexpr std::uint16_t kVersion = 0;
    // What earlier builds wrote there: a U32 data version of this value.
    static constexpr std::uint32_t kLegacyDataVersion = 1;

    BOVSoundPreset();
    // The base's copy (children cloned); the header is the copy's own child.
    BOVSoundPreset(const BOVSoundPreset& other);
    ~BOVSoundPreset() override;

    std::uint32_t getDomainID() const override { return kDomainID; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "BOVSoundPreset"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    OV::SOUND::Item* clone() const override { return new BOVSoundPreset(*this); }
    // eFailed when the storage is missing or failed after the version.
    OV::SOUND::ResultType writeItem(OV::SOUND::Stream& stream, OV::SOUND::WriteContext& context) const override;
    // eWrongVersion for a version other than 0 (or a legacy data version other than 1).
    OV::SOUND::ResultType readItem(OV::SOUND::Stream& stream, OV::SOUND::ReadContext& context) override;
    // The children are read by now (or dropped by a failed read): the header is looked up again.
    void onItemReadCompleted(OV::SOUND::Stream& stream, OV::SOUND::ReadContext& context) override;

    // The sound header child under key 1001; null when the preset has none (or not that kind).
    BOVSoundHeader* getSoundHeader() const noexcept { return m_header; }

private:
    BOVSoundHeader* findSoundHeader() const noexcept;

    // Owned by the item tree (the child under kHeaderKey).
    BOVSoundHeader* m_header = nullptr;
};

class BOVSoundHeader : public OV::SOUND::Item {
public:
    static constexpr std::uint32_t kDomainID = BOVSoundPreset::kDomainID;
    static constexpr std::uint32_t kItemID = 4;
    static constexpr std::size_t kHeaderSize = 222;

    // All header bytes zero.
    BOVSoundHeader() = default;
    BOVSoundHeader(const BOVSoundHeader& other) = default;
    ~BOVSoundHeader() override;

    std::uint32_t getDomainID() const override { return kDomainID; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "BOVSoundHeader"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    OV::SOUND::Item* clone() const override { return new BOVSoundHeader(*this); }
    // eFailed when the storage is missing or failed after the header bytes.
    OV::SOUND::ResultType writeItem(OV::SOUND::Stream& stream, OV::SOUND::WriteContext& context) const override;
    // A header that the data cannot hold whole is eFailed, the held copy unchanged.
    OV::SOUND::ResultType readItem(OV::SOUND::Stream& stream, OV::SOUND::ReadContext& context) override;

    const std::array<std::uint8_t, kHeaderSize>& getHeaderBytes() const noexcept { return m_header; }
    void setHeaderBytes(const std::array<std::uint8_t, kHeaderSize>& bytes) noexcept { m_header = bytes; }
    void setPatchHeader(const BPatchHeaderV42& header) noexcept;
    void getPatchHeader(BPatchHeaderV42& header) const noexcept;

private:
    std::array<std::uint8_t, kHeaderSize> m_header{};
};

class OVSItemFactory : public OV::SOUND::RepositoryFactory {
public:
    OV::SOUND::Item* createItem(std::uint32_t itemID, std::uint32_t domainID) override;

    // The sampler's instance, made on first use; lives until the process ends.
    static OVSItemFactory* getInstance();
};

class BOVSRepository : public OV::SOUND::Repository {
public:
    // Below the root for instrument files and snapshots; below an item 'OVSD' 117 for the other
    // kinds (multis, banks, groups, presets, host chunks).
    static constexpr std::uint32_t kApplicationItemID = 117;

    BOVSRepository() = default;
    ~BOVSRepository() override;

    using OV::SOUND::Repository::load;
    // Every other load ends here. The preset is located after a successful load and is null
    // after a failed one or when the tree holds none.
    OV::SOUND::ResultType load(OV::SOUND::Stream& stream, OV::SOUND::ReadContext& context) override;

    // Appends a new preset with compression on, below the root or below a new application item,
    // and makes it the located one. Null when it cannot be appended.
    BOVSoundPreset* addPreset(bool belowApplicationItem);

    BOVSoundPreset* getPreset() const noexcept { return m_preset; }

private:
    BOVSoundPreset* m_preset = nullptr;
};
