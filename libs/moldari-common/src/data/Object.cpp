/*
 * Supplies a defaulted destructor and an empty text from toString().
 */
#include "moldari/data/Object.h"

namespace ov::moldari::data {

Object::~Object() = default;

std::string Object::toString() const
{
    return {};
}

} // namespace ov::moldari::data
