#include "OVSound/FileReference.h"
#include "OVSound/RecordReading.h"

#include "OVSound/BinaryChunk.h"

#include "gp/FileName.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "gp/Uri.h"

namespace OV::SOUND {

using OV::GP::IStorage;

namespace {

constexpr std::uint32_t kHexLimit = 4096;
constexpr std::uint32_t kBase36Offset = 4080;
constexpr char kBase36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kHex[] = "0123456789abcdef";

bool Usable(Stream& stream, std::uint32_t accessBit)
{
    IStorage* storage = stream.getStorage();
    return storage != nullptr && storage->isOpen() && !storage->hasError() &&
           (storage->getAccessMode() & accessBit) != 0;
}

int DigitOf(char c, const char* digits, int base)
{
    for (int i = 0; i < base; ++i)
        if (digits[i] == c)
            return i;
    return -1;
}

} // namespace

std::string ProductID::toString() const
{
    std::string text(3, '0');
    const bool hex = value < kHexLimit;
    std::uint32_t rest = hex ? value : value - kBase36Offset;
    const std::uint32_t base = hex ? 16 : 36;
    for (int i = 2; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = (hex ? kHex : kBase36)[rest % base];
        rest /= base;
    }
    return text;
}

ProductID ProductID::fromString(const std::string& text)
{
    if (text.size() < 3)
        return ProductID();
    // Lower-case hexadecimal is the form of the small ids; anything else is read as base 36.
    std::uint32_t hex = 0;
    bool isHex = true;
    for (std::size_t i = 0; i < 3 && isHex; ++i) {
        const int d = DigitOf(text[i], kHex, 16);
        isHex = d >= 0;
        hex = hex * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
    }
    if (isHex)
        return ProductID(hex);
    std::uint32_t b36 = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const int d = DigitOf(text[i], kBase36, 36);
        if (d < 0)
            return ProductID();
        b36 = b36 * 36 + static_cast<std::uint32_t>(d);
    }
    return ProductID(b36 + kBase36Offset);
}

bool ProductID::write(Stream& stream) const
{
    if (!Usable(stream, IStorage::eAccessWrite))
        return false;
    stream.writeWString(toString());
    return true;
}

bool ProductID::read(Stream& stream)
{
    if (!Usable(stream, IStorage::eAccessRead))
        return false;
    std::string text;
    if (!records::readWString(stream, text))
        return false;
    *this = fromString(text);
    return true;
}

bool FileReference::read(Stream& stream)
{
    const std::uint32_t version = stream.readU32();
    if (records::failed(stream) || version != 1)
        return false;
    FileReference in;
    in.kind = stream.readU32();
    if (records::failed(stream) || !records::readWString(stream, in.firstText) ||
        !records::readWString(stream, in.secondText) || !in.productID.read(stream))
        return false;
    *this = std::move(in);
    return true;
}

bool FileReference::write(Stream& stream) const
{
    stream.writeU32(1);
    stream.writeU32(kind);
    stream.writeWString(firstText);
    stream.writeWString(secondText);
    return productID.write(stream);
}

bool FileReference::get(std::string& text) const
{
    text = std::to_string(kind) + ',' + productID.toString() + ',' + firstText + ',' + secondText;
    return true;
}

bool FileReference::get(OV::GP::FileName& fileName) const
{
    if ((kind != eURL && kind != eProductRelative) || firstText.empty())
        return false;
    if (kind == eURL) {
        OV::GP::URI2 url;
        url.createFromString(firstText);
        fileName = url.getAsFileName();
        return !fileName.empty();
    }
    if (productID.value == 0 || secondText.size() < kRelativePathPrefix)
        return false;
    // The product's folder would come from the product registry, which this library does not
    // reach yet: a product-relative reference resolves to nothing.
    return false;
}

ExternalFileReference::~ExternalFileReference() = default;

bool ExternalFileReference::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void ExternalFileReference::exportProperties(Properties& properties) const
{
    Item::exportProperties(properties);
    std::string text;
    m_reference.get(text);
    properties.append("value", text);
}

ResultType ExternalFileReference::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    return m_reference.write(stream) ? ResultType::eOK : ResultType::eFailed;
}

ResultType ExternalFileReference::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    return m_reference.read(stream) ? ResultType::eOK : ResultType::eFailed;
}

} // namespace OV::SOUND
