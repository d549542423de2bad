#pragma once
// OV::SOUND::RepositoryRoot (118, 'OVSD'): the first item of every repository. Own data after the
// base item frame: data version 1, the library version word (major in bits 20-27, minor in 12-19,
// patch in 0-11; always the current library's when written), u32 repository magic, u32
// repository type, the referenced repository's file reference record and, when its product id
// was written, the referenced item's uuid. The repository version and the use count are not
// stored. One thread at a time.

#include "OVSound/FileReference.h"
#include "OVSound/Item.h"

#include <cstdint>

namespace OV::SOUND {

class RepositoryRoot : public Item {
public:
    static constexpr std::uint32_t kItemID = 118;

    // The compiled library version packed as the library version word.
    static std::uint32_t compiledVersionWord() noexcept;

    RepositoryRoot();
    RepositoryRoot(const RepositoryRoot& other) = default;
    ~RepositoryRoot() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "RepositoryRoot"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new RepositoryRoot(*this); }
    // The three version parts of the word, "repository-magic", "-version", "-type",
    // "referenced-repository" and, when the uuid is not all zero, "referenced-item-uuid".
    void exportProperties(Properties& properties) const override;
    // Magic and version when present and numbers; the type, 0 when absent or not a number.
    void importProperties(const Properties& properties) override;
    // eFailed, the uuid left out, when the reference's product id could not be written.
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    // As read, or the compiled library's on construction.
    std::uint32_t getLibraryVersionWord() const noexcept { return m_libraryVersionWord; }
    std::uint32_t getRepositoryMagic() const noexcept { return m_magic; }
    void setRepositoryMagic(std::uint32_t magic) noexcept { m_magic = magic; }
    std::uint32_t getRepositoryVersion() const noexcept { return m_version; }
    void setRepositoryVersion(std::uint32_t version) noexcept { m_version = version; }
    std::uint32_t getRepositoryType() const noexcept { return m_type; }
    void setRepositoryType(std::uint32_t type) noexcept { m_type = type; }
    const FileReference& getReferencedRepository() const noexcept { return m_reference; }
    void setReferencedRepository(const FileReference& reference) { m_reference = reference; }
    const ItemUuid& getReferencedItemUuid() const noexcept { return m_referencedUuid; }
    void setReferencedItemUuid(const ItemUuid& uuid) noexcept { m_referencedUuid = uuid; }

    // Raised and lowered only by the repository that owns the root.
    std::uint32_t getUseCount() const noexcept { return m_useCount; }
    void incUseCount() noexcept { ++m_useCount; }
    void decUseCount() noexcept
    {
        if (m_useCount > 0)
            --m_useCount;
    }

private:
    std::uint32_t m_libraryVersionWord;
    std::uint32_t m_magic = 0;
    std::uint32_t m_version = 0;
    std::uint32_t m_type = 1;
    ItemUuid m_referencedUuid;
    FileReference m_reference;
    std::uint32_t m_useCount = 0;
};

} // namespace OV::SOUND
