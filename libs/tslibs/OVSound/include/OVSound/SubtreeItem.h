#pragma once
// OV::SOUND::SubtreeItem (115, 'OVSD'): keeps a whole item tree of its own under a plain holder
// item, hidden from the surrounding tree, and writes the holder's record as its payload, FastLZ
// compressed while the compression flag is on (the default). Own data after the base item frame:
// data version 1, Boolean flag, then {u32 uncompressed size U, u32 compressed size Z, Z bytes}
// or, uncompressed, the holder's record itself.
//
// OV::SOUND::AppSpecific (117, 'OVSD'): a subtree item owned by one application: after the
// subtree frame, data version 1, u32 application id, the application version as a wide string of
// four parts. In the owning application its items are ordinary children between writes; in any
// other they stay under the holder and are written back as they were read.
//
// One thread at a time; the authoring application record is set at start-up and only read after.

#include "OVSound/Item.h"

#include <cstdint>
#include <memory>

#include "gp/MemoryStream.h"
#include "gp/VersionNumber.h"

namespace OV::SOUND {

// The application that writes and reads item trees in this process.
struct AuthoringApplication {
    std::uint32_t applicationID = 0;
    OV::GP::VersionNumber version;

    static const AuthoringApplication& get() noexcept;
    // [stopped] At start-up, before any tree is used.
    static void set(const AuthoringApplication& record) noexcept;
};

class SubtreeItem : public Item {
public:
    static constexpr std::uint32_t kItemID = 115;
    // The largest uncompressed size accepted on reading: FastLZ decodes at most 256 bytes per
    // stored byte (a level 2 match grows by 255 per extension byte), and the codec takes int sizes.
    static std::uint64_t maxUncompressedSize(std::uint32_t compressedSize) noexcept;

    SubtreeItem();
    // The base item copy, the flag and both sizes; no kept bytes; the holder copied (new uuid).
    SubtreeItem(const SubtreeItem& other);
    ~SubtreeItem() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "SubtreeItem"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new SubtreeItem(*this); }
    // The holder's properties, then "num-hidden-items".
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties& properties) override;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    // Moves every child under the holder (keys kept); false at the first refused move.
    virtual bool hideSubtree();
    // Moves every hidden item back under this item.
    virtual bool showSubtree();
    virtual bool setUseCompression(bool on);
    virtual bool getUseCompression() const;
    // Whether a read decompresses its payload at once; a kind answering false keeps it compressed
    // (written back byte for byte) until decompressInputStream.
    virtual bool decompressOnRead(const ReadContext& context) const;
    virtual std::uint32_t compressData(const void* source, std::uint32_t sourceSize, void* destination) const;
    virtual std::uint32_t decompressData(const void* source, std::uint32_t sourceSize, void* destination,
                                         std::uint32_t destinationSize) const;

    // Decompresses the kept bytes and reads the hidden subtree from them: 8 without kept bytes or
    // buffer, 13 when the bytes do not decode to exactly U (the hidden subtree untouched).
    ResultType decompressInputStream(ReadContext& context);

    Item& getHolder() noexcept { return *m_holder; }
    const Item& getHolder() const noexcept { return *m_holder; }
    bool hasKeptCompressedBytes() const noexcept;
    std::uint32_t getCompressedSize() const noexcept { return m_compressedSize; }
    std::uint32_t getUncompressedSize() const noexcept { return m_uncompressedSize; }

private:
    void dropKeptBytes() noexcept;
    // Copies the payload into the kept bytes; false when no buffer can be made.
    bool keep(const std::uint8_t* payload);
    // Decodes the payload into a buffer of U bytes and reads the holder's record from it.
    ResultType decompressFrom(const std::uint8_t* payload, ReadContext& context);

    std::unique_ptr<Item> m_holder;
    bool m_compress = true;
    OV::GP::MemoryStream m_kept;
    std::uint32_t m_compressedSize = 0;
    std::uint32_t m_uncompressedSize = 0;
};

class AppSpecific : public SubtreeItem {
public:
    static constexpr std::uint32_t kItemID = 117;

    // The authoring application's id and version; compression off.
    AppSpecific();
    // The subtree copy and the application's id and version; compression off, whatever the source's.
    AppSpecific(const AppSpecific& other);
    ~AppSpecific() override;

    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "AppSpecific"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new AppSpecific(*this); }
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    // Any failure of the subtree part is 8.
    ResultType readItem(Stream& stream, ReadContext& context) override;
    void onItemWriteInitiated(Stream& stream, WriteContext& context) const override;
    void onItemWriteCompleted(Stream& stream, WriteContext& context) const override;
    void onItemReadCompleted(Stream& stream, ReadContext& context) override;

    std::uint32_t getApplicationID() const noexcept { return m_applicationID; }
    void setApplicationID(std::uint32_t id) noexcept { m_applicationID = id; }
    const OV::GP::VersionNumber& getApplicationVersion() const noexcept { return m_applicationVersion; }
    void setApplicationVersion(const OV::GP::VersionNumber& version) noexcept { m_applicationVersion = version; }

private:
    // The visible children go back under this item when the tree belongs to this application.
    void showWhenOwned();

    std::uint32_t m_applicationID;
    OV::GP::VersionNumber m_applicationVersion;
};

} // namespace OV::SOUND
