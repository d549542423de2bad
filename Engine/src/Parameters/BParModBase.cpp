/*
 * Holds a modulator's name in a fixed buffer beside its target list, copying both by SetName and
 * Clone.
 */
#include "Engine/Parameters/BParModBase.h"

#include <cstring>

BParModBase::BParModBase() noexcept { SetName("<none>"); }

BParModBase::BParModBase(const BParModBase& other) noexcept : SER::BSerializableStructured(other) {
    SetName(other.name);
    targetList.Clone(other.targetList);
}

BParModBase& BParModBase::operator=(const BParModBase& other) noexcept {
    if (this != &other) {
        SetName(other.name);
        targetList.Clone(other.targetList);
    }
    return *this;
}

void BParModBase::SetName(const char* text) noexcept {
    if (text == nullptr)
        text = "";
    // Setting the name from itself must stop here, as strncpy does not allow overlapping buffers.
    if (text == name)
        return;
    std::strncpy(name, text, kNameSize - 1);
    name[kNameSize - 1] = '\0';
}
