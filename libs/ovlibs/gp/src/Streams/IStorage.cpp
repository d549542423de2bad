#include "gp/IStorage.h"

namespace OV::GP {

IStorage::~IStorage() = default;

} // namespace OV::GP
