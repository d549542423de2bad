#pragma once
// OV::SOUND::FileReference: refers to a file outside the container, by URL (kind 1) or relative
// to a product's folder (kind 2). Record: {u32 version 1, u32 kind, first text, second text,
// product id text}, texts as wide strings; the product id's text form is three characters.
// OV::SOUND::ExternalFileReference (110, 'OVSD'): the item that holds one; after the base item
// frame, data version 1 and the record. One thread at a time.

#include "OVSound/Item.h"

#include <cstdint>
#include <string>

namespace OV::GP {
class FileName;
}

namespace OV::SOUND {

// The registry's product id: 0 is the invalid id, and so is every value from 50736 on.
struct ProductID {
    static constexpr std::uint32_t kLimit = 50736;
    std::uint32_t value = 0;

    ProductID() = default;
    explicit ProductID(std::uint32_t v) noexcept : value(v < kLimit ? v : 0) {}
    // Up to 4095 three lower-case hexadecimal digits, above that three base-36 digits (0-9, A-Z)
    // of the value less 4080.
    std::string toString() const;
    // The first three characters in that form; the invalid id for anything else.
    static ProductID fromString(const std::string& text);
    // The text form as a wide string; false, nothing written, without a writable storage.
    bool write(Stream& stream) const;
    // False, nothing read, without a readable storage or when the text does not fit the data.
    bool read(Stream& stream);
    friend bool operator==(const ProductID&, const ProductID&) = default;
};

class FileReference {
public:
    enum Kind : std::uint32_t { eNone = 0, eURL = 1, eProductRelative = 2 };
    // The product-relative path stands behind a prefix of this many characters.
    static constexpr std::size_t kRelativePathPrefix = 7;

    // False, nothing more read, for a version other than 1; else the answer of the product id's read.
    bool read(Stream& stream);
    // The record; false when the product id could not be written.
    bool write(Stream& stream) const;
    // "kind,product id,first text,second text"; always true.
    bool get(std::string& text) const;
    // The referenced file; true when a non-empty name results. Product-relative references
    // resolve to nothing while the container has no product registry to ask.
    bool get(OV::GP::FileName& fileName) const;

    std::uint32_t kind = eNone;
    ProductID productID;
    std::string firstText;
    std::string secondText;
};

class ExternalFileReference : public Item {
public:
    static constexpr std::uint32_t kItemID = 110;

    ExternalFileReference() = default;
    ExternalFileReference(const ExternalFileReference& other) = default;
    ~ExternalFileReference() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "ExternalFileReference"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new ExternalFileReference(*this); }
    // "value": the reference's text form.
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties&) override {}
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    FileReference& getReference() noexcept { return m_reference; }
    const FileReference& getReference() const noexcept { return m_reference; }

private:
    FileReference m_reference;
};

} // namespace OV::SOUND
