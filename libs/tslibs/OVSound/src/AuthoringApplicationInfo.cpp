/*
 * Keeps one process-wide record of the authoring application and stores version numbers as a
 * record version 1 followed by a wide string of four parts. setInstance copies into the same
 * record that getInstance refers to, and takes no lock, so it has to run before other threads read
 * the record.
 */
#include "OVSound/AuthoringApplicationInfo.h"

#include "OVSound/BinaryChunk.h"

#include "gp/IStorage.h"
#include "gp/StringUtil.h"
#include "gp/Stream.h"

namespace OV::SOUND {

namespace {

AuthoringApplicationInfo g_authoringApplication;

} // namespace

bool AuthoringApplicationInfo::s_bFactoryContentFlagCanBeWritten = false;

const AuthoringApplicationInfo& AuthoringApplicationInfo::getInstance() noexcept
{
    return g_authoringApplication;
}

void AuthoringApplicationInfo::setInstance(const AuthoringApplicationInfo& record) noexcept
{
    g_authoringApplication = record;
}

OV::GP::VersionNumber AuthoringApplicationInfo::createVersionString(unsigned major, unsigned minor, unsigned patch,
                                                                    unsigned build)
{
    return OV::GP::VersionNumber(major, minor, patch, build);
}

bool AuthoringApplicationInfo::writeVersion(OV::GP::Stream& stream, const OV::GP::VersionNumber& version)
{
    OV::GP::IStorage* storage = stream.getStorage();
    // Both the good and the end state are accepted for writing; in any other state nothing is
    // written.
    if (storage == nullptr || (storage->getState() != OV::GP::IStorage::eStateGood &&
                               storage->getState() != OV::GP::IStorage::eStateEnd))
        return false;
    stream.writeU32(1);
    stream.writeWString(ov::commons::toString(version, 4));
    return !storage->hasError();
}

bool AuthoringApplicationInfo::readVersion(OV::GP::Stream& stream, OV::GP::VersionNumber& version)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return false;
    const std::uint32_t recordVersion = stream.readU32();
    if (storage->hasError() || recordVersion != 1)
        return false;
    std::string text;
    if (!detail::ReadWString(stream, text))
        return false;
    // Assigned only after the record version and the text were read, so on false the caller's
    // value is unchanged.
    version = ov::commons::toVersionNumber(OV::GP::StringUtil::toAscii(text));
    return true;
}

} // namespace OV::SOUND
