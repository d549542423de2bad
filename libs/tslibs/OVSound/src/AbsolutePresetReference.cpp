/*
 * Reads a preset reference, a file name and a uuid, into locals and takes both over only when the
 * storage reports no error, so a failed read leaves the object as it was.
 */
#include "OVSound/AbsolutePresetReference.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND {

AbsolutePresetReference::AbsolutePresetReference() : m_uuid(ItemUuid::random()) {}

bool AbsolutePresetReference::read(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen())
        return false;
    if (stream.readU32() != kVersion || storage->hasError())
        return false;
    OV::GP::FileName name;
    name.read(stream);
    ItemUuid uuid;
    uuid.read(stream);
    if (storage->hasError())
        return false;
    m_repositoryFn = name;
    m_uuid = uuid;
    return true;
}

} // namespace OV::SOUND
