/*
 * Stores the root item of a repository: a packed library version, a magic number, a type and a
 * reference to another repository with an item uuid. The same state goes out in two forms, as a
 * framed binary item and as named text properties. The binary reader takes the fields in the order
 * the writer puts them, so both must change together.
 */
#include "OVSound/RepositoryRoot.h"
#include "OVSound/RecordReading.h"

#include "OVSound/BinaryChunk.h"
#include "OVSound/Lib.h"

#include "gp/StringUtil.h"
#include "gp/Stream.h"

namespace OV::SOUND {

namespace {

// Parses into a local first, so a missing or unreadable property returns false and leaves the
// caller's value as it was.
bool ParseUnsigned(const Properties& properties, const char* name, std::uint32_t& value)
{
    std::string text;
    if (!properties.getValue(name, text))
        return false;
    std::uint32_t parsed = 0;
    if (OV::GP::StringUtil::getUnsigned(text, parsed, 0) == static_cast<std::string::size_type>(-1))
        return false;
    value = parsed;
    return true;
}

} // namespace

// Packs three version parts into one word: major in bits 20 to 27, minor in bits 12 to 19, patch
// in bits 0 to 11. Version 2.5.7 gives 0x205007. Higher bits of a part are cut off so that they
// cannot spill into its neighbour.
std::uint32_t RepositoryRoot::compiledVersionWord() noexcept
{
    const OV::GP::VersionNumber& v = Lib::s_aCompiledVersion;
    return ((v.part1 & 0xFFu) << 20) | ((v.part2 & 0xFFu) << 12) | (v.part3 & 0xFFFu);
}

RepositoryRoot::RepositoryRoot() : m_libraryVersionWord(compiledVersionWord()) {}

RepositoryRoot::~RepositoryRoot() = default;

bool RepositoryRoot::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void RepositoryRoot::exportProperties(Properties& properties) const
{
    // Undoes the packing of compiledVersionWord(), so shifts and masks must stay the same in both
    // places.
    properties.append("ovsound-major-version", (m_libraryVersionWord >> 20) & 0xFFu);
    properties.append("ovsound-minor-version", (m_libraryVersionWord >> 12) & 0xFFu);
    properties.append("ovsound-patch-version", m_libraryVersionWord & 0xFFFu);
    properties.append("repository-magic", m_magic);
    properties.append("repository-version", m_version);
    properties.append("repository-type", m_type);
    std::string reference;
    (void)m_reference.get(reference);
    properties.append("referenced-repository", reference);
    // A uuid equal to a default-constructed one counts as not set, and its property is left out.
    if (!(m_referencedUuid == ItemUuid{})) {
        std::string uuid;
        m_referencedUuid.exportString(uuid);
        properties.append("referenced-item-uuid", uuid);
    }
}

void RepositoryRoot::importProperties(const Properties& properties)
{
    (void)ParseUnsigned(properties, "repository-magic", m_magic);
    (void)ParseUnsigned(properties, "repository-version", m_version);
    // Unlike the magic and the version, which keep their old values, the type falls back to 0 when
    // it is missing or unreadable.
    if (!ParseUnsigned(properties, "repository-type", m_type))
        m_type = 0;
}

ResultType RepositoryRoot::writeItem(Stream& stream, WriteContext& context) const
{
    bool productWritten = false;
    {
        // The inner scope destroys the frame writer before the result is returned, on the early
        // return as well.
        ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
        const ResultType base = Item::writeItem(stream, context);
        if (!base)
            return base;
        stream.writeU32(1);
        // Stamps the version of the running library, not the word that was read earlier, so a
        // rewritten root names its last writer.
        stream.writeU32(compiledVersionWord());
        stream.writeU32(m_magic);
        stream.writeU32(m_type);
        productWritten = m_reference.write(stream);
        if (productWritten)
            (void)m_referencedUuid.write(stream);
    }
    return productWritten ? ResultType::eOK : ResultType::eFailed;
}

// Collects this class's fields in locals and assigns the members only after the last check, so a
// failure part way leaves them unchanged. The base item has been read by then and is not rolled
// back.
ResultType RepositoryRoot::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    const std::uint32_t word = stream.readU32();
    const std::uint32_t magic = stream.readU32();
    const std::uint32_t type = stream.readU32();
    FileReference reference;
    if (readFailed(stream) || !reference.read(stream) || readFailed(stream))
        return ResultType::eFailed;
    ItemUuid uuid;
    (void)uuid.read(stream);
    if (readFailed(stream))
        return ResultType::eFailed;
    m_libraryVersionWord = word;
    m_magic = magic;
    m_type = type;
    m_reference = reference;
    m_referencedUuid = uuid;
    return ResultType::eOK;
}

} // namespace OV::SOUND
