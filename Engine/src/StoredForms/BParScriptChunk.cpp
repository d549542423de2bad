// The chunk body of a script block and its password digest.
#include "Engine/Parameters/BParScript.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/SerArray.h"
#include "gp/Hash.h"
#include "gp/Stream.h"

#include <algorithm>
#include <utility>

namespace {

// doRead accepts these two versions and no other: under the first the block holds a password text
// where the second holds a counted digest.
constexpr std::uint16_t kVersionClearPassword = 0x50;
constexpr std::uint16_t kVersionDigest = 0x60;

} // namespace

void BParScript::SetPassword(const BString& text)
{
    password = text;
    const int length = text.Length();
    // An empty text clears the digest instead of being hashed, because an empty digest is what
    // marks the block as unlocked.
    if (length <= 0)
        passwordHash.clear();
    else
        passwordHash = OV::GP::HASH::getHashBinary(text.c_str(), static_cast<std::size_t>(length), OV::GP::HASH::eMD5);
}

bool BParScript::CheckPassword(const BString& text) const
{
    // The empty text has a digest of its own too, so an unlocked block (empty digest) accepts no
    // password at all, the empty one included.
    const auto length = static_cast<std::size_t>(std::max(text.Length(), 0));
    // The clamp above matters for the cast: a negative length turned into size_t would become a
    // huge byte count.
    return OV::GP::HASH::getHashBinary(text.c_str(), length, OV::GP::HASH::eMD5) == passwordHash;
}

void BParScript::preWrite(SER::WriteContext&)
{
    // A block with a digest is stored with its editor closed. The flag is lowered here, on the
    // live block, because doWrite is const and stores whatever it finds.
    if (!passwordHash.empty())
        sourceEditorOpen = false;
}

void BParScript::doWrite(OV::GP::Stream& stream, SER::WriteContext&) const
{
    source.Store(stream);
    stream.writeBoolean(sourceEditorOpen);
    stream.writeBoolean(touchedButNotApplied);
    stream.writeBoolean(bypass);
    stream.writeU32(static_cast<std::uint32_t>(passwordHash.size()));
    if (!passwordHash.empty())
        stream.writeRaw(passwordHash.data(), passwordHash.size());
    description.Store(stream);
    textFileName.Store(stream);
    stream.writeU32(static_cast<std::uint32_t>(persistentVariables.size()));
    for (const BString& value : persistentVariables)
        value.Store(stream);
}

void BParScript::preRead()
{
    persistentVariables.clear();
    // The old digest is set aside for the comparison in postRead. The explicit clear is needed
    // because a moved-from vector has no specified content, and the clear-password layout never
    // fills the digest in doRead.
    m_digestBeforeRead = std::move(passwordHash);
    passwordHash.clear();
}

void BParScript::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    if (version != kVersionDigest && version != kVersionClearPassword)
        throw SER::BUnknownVersion();
    source.Retrieve(stream);
    sourceEditorOpen = stream.readBoolean();
    touchedButNotApplied = stream.readBoolean();
    bypass = stream.readBoolean();
    if (version == kVersionDigest) {
        // The digest is stored as a byte count and its bytes. A count of 0 leaves it empty, so the
        // block loads unlocked.
        const std::uint32_t count = SER::ARRAY::ReadCount(stream, 1);
        passwordHash.resize(count);
        for (std::uint8_t& byte : passwordHash)
            byte = stream.readU8();
    } else {
        password.Retrieve(stream);
    }
    description.Retrieve(stream);
    textFileName.Retrieve(stream);
    // A stored text is at least its 4-byte length.
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, 4);
    persistentVariables.resize(count);
    for (BString& value : persistentVariables)
        value.Retrieve(stream);
}

void BParScript::postRead(std::uint16_t version, SER::ReadContext&)
{
    // Rebuild with the variable values just read, not those of the running script.
    recompile = true;
    exportPersistentValues = false;
    // A clear text of two or more characters is turned into a digest. A shorter one leaves the
    // digest empty, as preRead left it.
    if (version == kVersionClearPassword && password.Length() >= 2)
        SetPassword(password);
    // The flag is only ever lowered here. Reading the same digest again, or a block without one,
    // leaves it as it was.
    if (!passwordHash.empty() && passwordHash != m_digestBeforeRead)
        samePassword = false;
    // Swapping with a temporary releases the storage, which clear() would keep.
    std::vector<std::uint8_t>().swap(m_digestBeforeRead);
}
