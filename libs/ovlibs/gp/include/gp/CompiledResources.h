#pragma once
// ov::compiled_resources: the registry of data blobs compiled into the program, registered by
// static initialisers under a name and looked up by it. The blobs are not copied: the views
// point into the program's constant data. The maps are created on first use and have no lock:
// register during static initialisation, before any thread looks resources up.
// The registry also serves as the fallback of OV::GP::ResourceStorage: a resource the bundle
// does not hold is looked up by its full type name (and id).

#include <cstdint>

#include "gp/CharSequence.h"
#include "gp/Symbol.h"

namespace ov::compiled_resources {

// Throws std::runtime_error("resource already registered") for a name already taken; the first
// registration stays.
void register_resource_data(symbol name, array_ref<unsigned char const> data);

// Throws std::runtime_error("resource not found") for an unregistered name.
array_ref<unsigned char const> resolve_resource_data(symbol name);
// The map by name and index, which nothing fills: throws "resource not found" for every key.
array_ref<unsigned char const> resolve_resource_data(symbol name, std::uint32_t index);

} // namespace ov::compiled_resources
