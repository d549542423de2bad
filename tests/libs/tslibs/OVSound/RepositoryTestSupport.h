#pragma once
// Repository helpers of the item container tests: the library's factory installed for the whole
// suite (before main), and a repository saved to and loaded from bytes.

#include "OVSound/Repository.h"
#include "OVSound/RepositoryFactory.h"

#include <cstdint>
#include <vector>

#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

namespace soundtest {

inline const bool kLibraryFactoryInstalled = [] {
    OV::SOUND::ItemFactory::setInstance(OV::SOUND::RepositoryFactory::getInstance());
    return true;
}();

inline std::vector<std::uint8_t> SavedBytes(const OV::SOUND::Repository& repository,
                                            OV::SOUND::ResultType* result = nullptr)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096));
    const OV::SOUND::ResultType r = repository.save(out);
    if (result != nullptr)
        *result = r;
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return std::vector<std::uint8_t>(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

inline OV::SOUND::ResultType LoadBytes(OV::SOUND::Repository& repository, std::vector<std::uint8_t> bytes)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    return repository.load(stream);
}

} // namespace soundtest
