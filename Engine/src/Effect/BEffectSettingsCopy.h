#pragma once
// The coefficient copy shared by the effects that, until their processing comes, only hold the
// settings the parameter application gives them: the pass-through's output level and bypass,
// the base's level targets, output route and pending level change, and then the class's own
// settings from the object this function returns.

#include "Engine/Effect/BEffectPassThrough.h"

#include <typeinfo>

namespace fxsettings {

// [audio] Copies what the bases copy from `from` into `self`; returns `from` as the class of
// `self` when it is another object of exactly that class (else null: nothing more to copy).
template <class T>
const T* CopyBase(T& self, BSoundObj* from) {
    if (from == nullptr || from == &self || typeid(*from) != typeid(self))
        return nullptr;
    self.BEffectPassThrough::CopyCoefficients(from);
    self.BEffectBase::CopyCoefficients(from);
    return static_cast<const T*>(from);
}

} // namespace fxsettings
