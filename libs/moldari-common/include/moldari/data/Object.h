#pragma once
// ov::moldari::data::Object: base of every object of the creation-tool data model (scalar, struct,
// vector objects). Objects are built and read on the creation-tool service threads, never on the
// audio thread.

#include <string>

namespace ov::moldari::data {

class Object {
public:
    virtual ~Object();

    // Text form of the object's value. The base gives an empty text; struct and vector objects
    // keep it, scalar objects override it.
    virtual std::string toString() const;

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
};

} // namespace ov::moldari::data
