#include "OVSound/AbsolutePresetReference.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND {

bool AbsolutePresetReference::read(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen())
        return false;
    if (stream.readU32() != kVersion || storage->hasError())
        return false;
    const std::int64_t countAt = storage->getPos64();
    const std::uint32_t count = stream.readU32();
    if (storage->hasError() || count > kMaxNameBytes)
        return false;
    storage->seek64(countAt, OV::GP::IStorage::eSeekBegin);
    std::string name = stream.readString();
    if (name.size() != count || storage->hasError())
        return false;
    m_repositoryFn = std::move(name);
    return true;
}

void AbsolutePresetReference::write(OV::GP::Stream& stream) const
{
    stream.writeU32(kVersion);
    stream.writeString(m_repositoryFn);
}

} // namespace OV::SOUND
