/*
 * Stores a group of child items inside a payload held by a separate holder item, either plainly or
 * compressed with FastLZ. Writing serialises the holder to memory, compresses it and emits both
 * sizes before the bytes; reading checks those sizes, decodes the payload and lets the holder
 * parse the result. Compressed bytes that were not decoded are kept and take precedence over the
 * holder on the next write. AppSpecific builds on this by moving its visible children into the
 * holder before a write, and bringing them back afterwards when its application ID matches the
 * process-wide authoring record.
 */
#include "OVSound/SubtreeItem.h"
#include "OVSound/RecordReading.h"

#include "OVSound/BinaryChunk.h"

#include "fastlz/fastlz.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/StringUtil.h"
#include "gp/Stream.h"

#include <climits>
#include <new>
#include <cstring>
#include <memory>
#include <utility>

namespace OV::SOUND {

using OV::GP::IStorage;

namespace {

AuthoringApplication g_authoringApplication;

// The smallest holder record (a header and a base item without children) is 72 bytes, so the
// buffer below always meets FastLZ's minimum of 66 bytes; the floor only guards the arithmetic.
constexpr std::uint32_t kMinCompressOutput = 66;

} // namespace

const AuthoringApplication& AuthoringApplication::get() noexcept
{
    return g_authoringApplication;
}

void AuthoringApplication::set(const AuthoringApplication& record) noexcept
{
    g_authoringApplication = record;
}

// Upper bound used to reject a forged or damaged size before memory is allocated for it. With 10
// compressed bytes the limit is 2560. The product is formed in 64 bits so it cannot wrap, and from
// 8388608 input bytes upwards the result is capped at INT_MAX, because the codec takes its sizes
// as int.
std::uint64_t SubtreeItem::maxUncompressedSize(std::uint32_t compressedSize) noexcept
{
    const std::uint64_t expansion = std::uint64_t(compressedSize) * 256;
    return expansion < std::uint64_t(INT_MAX) ? expansion : std::uint64_t(INT_MAX);
}

// Prefers the registered factory, so that an application can supply its own item class, and falls
// back to a plain Item when there is no factory or it yields nothing. The other methods rely on
// this and use m_holder without a null check.
static std::unique_ptr<Item> NewHolder()
{
    ItemFactory* factory = ItemFactory::getInstance();
    std::unique_ptr<Item> holder(factory != nullptr ? factory->createItem(Item::kItemID, Item::kDomainOVSD) : nullptr);
    if (!holder)
        holder = std::make_unique<Item>();
    return holder;
}

SubtreeItem::SubtreeItem() : m_holder(NewHolder()) {}

SubtreeItem::SubtreeItem(const SubtreeItem& other)
    : Item(other),
      m_holder(other.m_holder->clone()),
      m_compress(other.m_compress),
      m_compressedSize(other.m_compressedSize),
      m_uncompressedSize(other.m_uncompressedSize)
{
}

SubtreeItem::~SubtreeItem()
{
    m_holder.reset();
    m_kept.deInit();
}

bool SubtreeItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

// The holder's properties are exported here, not those of the item itself. The count covers only
// children still in the holder, so it drops to 0 once showSubtree has moved them all out.
void SubtreeItem::exportProperties(Properties& properties) const
{
    m_holder->exportProperties(properties);
    properties.append("num-hidden-items", m_holder->getNumChildItems());
}

void SubtreeItem::importProperties(const Properties& properties)
{
    m_holder->importProperties(properties);
}

bool SubtreeItem::setUseCompression(bool on)
{
    m_compress = on;
    return true;
}

bool SubtreeItem::getUseCompression() const
{
    return m_compress;
}

// Accepts every context, which makes readItem decode the payload straight away. Answering false
// instead leads readItem to keep the compressed bytes and return success without filling the
// holder.
bool SubtreeItem::decompressOnRead(const ReadContext&) const
{
    return true;
}

// Returns the number of bytes produced, with 0 standing for failure. The caller must provide a
// destination large enough for the codec's worst case, since no capacity is passed in.
std::uint32_t SubtreeItem::compressData(const void* source, std::uint32_t sourceSize, void* destination) const
{
    if (sourceSize > std::uint32_t(INT_MAX))
        return 0;
    const int made = fastlz_compress(source, static_cast<int>(sourceSize), destination);
    return made > 0 ? static_cast<std::uint32_t>(made) : 0;
}

// A return of 0 means failure here too. A smaller non-zero count is possible, so the caller has to
// compare it with the size it expected.
std::uint32_t SubtreeItem::decompressData(const void* source, std::uint32_t sourceSize, void* destination,
                                          std::uint32_t destinationSize) const
{
    if (sourceSize > std::uint32_t(INT_MAX) || destinationSize > std::uint32_t(INT_MAX))
        return 0;
    const int made =
        fastlz_decompress(source, static_cast<int>(sourceSize), destination, static_cast<int>(destinationSize));
    return made > 0 ? static_cast<std::uint32_t>(made) : 0;
}

bool SubtreeItem::hasKeptCompressedBytes() const noexcept
{
    return m_kept.getMemoryStorage().isOpen() && m_kept.getMemoryStorage().getData() != nullptr;
}

void SubtreeItem::dropKeptBytes() noexcept
{
    m_kept.deInit();
}

// Moves the children into the holder in their existing order. Position 0 is taken each time
// because every successful move shortens the list: with A, B, C the loop sees A, then B, then C at
// the front. The count is read once beforehand, as it changes during the loop. A refused move
// stops the loop and leaves the earlier children in the holder.
bool SubtreeItem::hideSubtree()
{
    const std::uint32_t n = getNumChildItems();
    for (std::uint32_t i = 0; i < n; ++i)
        if (!Item::reparent(getChildItemAtPos(0), m_holder.get()))
            return false;
    return true;
}

bool SubtreeItem::showSubtree()
{
    const std::uint32_t n = m_holder->getNumChildItems();
    for (std::uint32_t i = 0; i < n; ++i)
        if (!Item::reparent(m_holder->getChildItemAtPos(0), this))
            return false;
    return true;
}

ResultType SubtreeItem::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    stream.writeBoolean(m_compress);
    if (!m_compress)
        return m_holder->write(stream, context);

    // The kept payload is written back unchanged, without consulting the holder, which may never
    // have been filled from it. Both sizes must therefore still describe these bytes.
    if (hasKeptCompressedBytes()) {
        stream.writeU32(m_uncompressedSize);
        stream.writeU32(m_compressedSize);
        stream.writeRaw(m_kept.getMemoryStorage().getData(), m_compressedSize);
        return ResultType::eOK;
    }
    OV::GP::MemoryStream image;
    if (!image.init(IStorage::eAccessReadWrite, std::size_t(1024), 1.0f))
        return ResultType::eFailed;
    // The image is compressed and dropped before any chunk of the holder can change.
    image.getMemoryStorage().allowAppendInPlace();
    const ResultType holder = m_holder->write(image, context);
    if (!holder)
        return holder;
    // The write position after serialising is the image's length. Bounding it by INT_MAX makes the
    // narrowing cast below lossless and keeps the length within compressData's limit.
    const std::int64_t end = image.getMemoryStorage().getPos64();
    if (end <= 0 || end > INT_MAX || image.getMemoryStorage().hasError())
        return ResultType::eFailed; // beyond what the codec and the u32 sizes can carry
    const auto u = static_cast<std::uint32_t>(end);
    stream.writeU32(u);
    // Leaves about five percent of headroom, as data that does not compress grows slightly. An
    // image of 72 bytes gives 75.6, truncated to 75, which is still above the floor.
    std::uint32_t capacity = static_cast<std::uint32_t>(static_cast<float>(u) * 1.05f);
    if (capacity < kMinCompressOutput)
        capacity = kMinCompressOutput;
    // Every byte of the output that is used is written by the codec: no need to clear it first.
    OV::GP::MemoryStorage packed;
    if (!packed.init(IStorage::eAccessReadWrite, std::size_t(capacity), 0.0f))
        return ResultType::eFailed;
    const std::uint32_t z = compressData(image.getMemoryStorage().getData(), u, packed.getData());
    if (z == 0 || z > capacity)
        return ResultType::eFailed;
    stream.writeU32(z);
    stream.writeRaw(packed.getData(), z);
    return ResultType::eOK;
}

// Reads in the order writeItem emits: base item, version, compression flag, then either the plain
// holder or U, Z and the payload. After a failed decode the compressed bytes are retained, but the
// error is still returned.
ResultType SubtreeItem::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    const bool compressed = stream.readBoolean();
    if (readFailed(stream))
        return ResultType::eFailed;
    m_compress = compressed;
    if (!compressed)
        return m_holder->read(stream, context);

    const std::uint32_t u = stream.readU32();
    const std::uint32_t z = stream.readU32();
    if (readFailed(stream))
        return ResultType::eFailed;
    // Both sizes are checked before anything is allocated by them: Z against the data left, U
    // against the most that Z bytes can decode to.
    const std::optional<std::uint64_t> left = remainingBytes(stream);
    // A size of zero for U passes this test and is refused later by decompressFrom.
    if (!left || z == 0 || z > *left || u > maxUncompressedSize(z))
        return ResultType::eFailed;
    dropKeptBytes();
    m_uncompressedSize = u;
    m_compressedSize = z;
    // From a memory storage the payload is decompressed where it lies; it is copied only when it
    // has to be kept (not decompressed now, or the decompression failed).
    auto* memory = dynamic_cast<OV::GP::MemoryStorage*>(stream.getStorage());
    if (memory != nullptr && memory->getData() != nullptr && decompressOnRead(context)) {
        const auto at = static_cast<std::size_t>(memory->getPos64());
        const std::uint8_t* payload = memory->getData() + at;
        // The payload address is taken first, then the stream is moved past the payload, so its
        // position is right whether or not decoding succeeds.
        memory->seek64(static_cast<std::int64_t>(z), IStorage::eSeekCurrent);
        const ResultType r = decompressFrom(payload, context);
        if (r)
            m_compressedSize = 0;
        else if (!keep(payload))
            return ResultType::eFailed;
        return r;
    }
    if (!m_kept.init(IStorage::eAccessReadWrite, std::size_t(z), 0.1f))
        return ResultType::eFailed;
    // A short read counts as failure, and the partly filled buffer is dropped so that a later
    // write cannot emit it as a valid payload.
    if (stream.getStorage()->read(m_kept.getMemoryStorage().getData(), z) != z) {
        dropKeptBytes();
        return ResultType::eFailed;
    }
    if (decompressOnRead(context))
        return decompressInputStream(context);
    return ResultType::eOK;
}

// Copies the payload into storage owned by the item, because the pointer refers to the source
// stream's memory. m_compressedSize must already be set.
bool SubtreeItem::keep(const std::uint8_t* payload)
{
    if (!m_kept.init(IStorage::eAccessReadWrite, std::size_t(m_compressedSize), 0.1f))
        return false;
    std::memcpy(m_kept.getMemoryStorage().getData(), payload, m_compressedSize);
    return true;
}

// Decodes into a fresh image and has the holder parse it. The payload needs m_compressedSize
// readable bytes, and the output must come to exactly m_uncompressedSize. The image is shared so
// that chunks which keep a reference to it can outlive this call.
ResultType SubtreeItem::decompressFrom(const std::uint8_t* payload, ReadContext& context)
{
    if (m_uncompressedSize == 0)
        return ResultType::eFailed;
    // The codec writes all U bytes or the result is refused: the buffer is not cleared first.
    const auto storage = std::make_shared<OV::GP::MemoryStorage>();
    if (!storage->init(IStorage::eAccessRead, std::size_t(m_uncompressedSize), 0.0f))
        return ResultType::eFailed;
    const std::uint32_t made = decompressData(payload, m_compressedSize, storage->getData(), m_uncompressedSize);
    if (made != m_uncompressedSize)
        return ResultType::eSizeMismatch;
    OV::GP::Stream image(storage.get());
    // Chunks read from the image may keep it; an enclosing subtree's image is put back after.
    struct ImageScope {
        ReadContext& context;
        std::shared_ptr<OV::GP::MemoryStorage> outer;
        // Runs on every way out, including an exception, so nested subtrees each see their own
        // image and the outer one reappears once the inner read ends.
        ~ImageScope() { context.decodedImage = std::move(outer); }
    } scope{context, std::exchange(context.decodedImage, storage)};
    return m_holder->read(image, context);
}

// Decodes the bytes kept by an earlier read. They are released only after success; on failure they
// stay available for another attempt or for being written back as they are.
ResultType SubtreeItem::decompressInputStream(ReadContext& context)
{
    if (!hasKeptCompressedBytes())
        return ResultType::eFailed;
    const ResultType r = decompressFrom(m_kept.getMemoryStorage().getData(), context);
    if (!r)
        return r;
    dropKeptBytes();
    m_compressedSize = 0;
    return r;
}

// Takes the ID and version from the authoring record as it stands at construction. Later calls to
// AuthoringApplication::set do not alter these members, though they do change the outcome of
// showWhenOwned.
AppSpecific::AppSpecific()
    : m_applicationID(AuthoringApplication::get().applicationID),
      m_applicationVersion(AuthoringApplication::get().version)
{
    setUseCompression(false);
}

AppSpecific::AppSpecific(const AppSpecific& other)
    : SubtreeItem(other),
      m_applicationID(other.m_applicationID),
      m_applicationVersion(other.m_applicationVersion)
{
    // Resets the flag that the base copy constructor has just taken from the other item, so a copy
    // starts uncompressed even if its source was not.
    setUseCompression(false);
}

AppSpecific::~AppSpecific() = default;

bool AppSpecific::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || SubtreeItem::isDerivedFrom(itemID, domainID);
}

// The subtree record comes first and the application's ID and version follow it, matching the
// order in readItem.
ResultType AppSpecific::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType subtree = SubtreeItem::writeItem(stream, context);
    if (!subtree)
        return subtree;
    stream.writeU32(1);
    stream.writeU32(m_applicationID);
    stream.writeWString(ov::commons::toString(m_applicationVersion, 4));
    return ResultType::eOK;
}

ResultType AppSpecific::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    if (!SubtreeItem::readItem(stream, context))
        return ResultType::eFailed;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    const std::uint32_t id = stream.readU32();
    std::string text;
    if (readFailed(stream) || !records::readWString(stream, text))
        return ResultType::eFailed;
    // Both fields are assigned only after the ID and the text have been read, so a failure in this
    // tail leaves the previous pair intact. The subtree part has already been replaced by then.
    m_applicationID = id;
    m_applicationVersion = ov::commons::toVersionNumber(OV::GP::StringUtil::toAscii(text));
    return ResultType::eOK;
}

// Has to run before writeItem, which serialises the holder as it finds it. The cast is needed
// because the write interface is const while moving children changes the item.
void AppSpecific::onItemWriteInitiated(Stream&, WriteContext&) const
{
    // The visible children travel inside the payload; the item's own child list stays empty.
    (void)const_cast<AppSpecific*>(this)->hideSubtree();
}

// Compares against the current authoring record. If that record holds ID 7, an item with ID 7 gets
// its children back, while one with ID 9 leaves them in the holder, where they still take part in
// the next write.
void AppSpecific::showWhenOwned()
{
    if (AuthoringApplication::get().applicationID == m_applicationID)
        (void)showSubtree();
}

void AppSpecific::onItemWriteCompleted(Stream&, WriteContext&) const
{
    const_cast<AppSpecific*>(this)->showWhenOwned();
}

// Waits until reading is complete, because the ID being compared is stored after the subtree in
// the record.
void AppSpecific::onItemReadCompleted(Stream&, ReadContext&)
{
    showWhenOwned();
}

} // namespace OV::SOUND
