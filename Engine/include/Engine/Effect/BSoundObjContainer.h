#pragma once
// BSoundObjContainer: the holder of one effect object of a slot: the object (global real-time
// pool, owned), its size in bytes and the active flag the audio path tests. Destroying or
// emptying a container destroys the object and returns its block to the pool. A container the
// audio thread can reach changes only inside synchronised jobs, or directly while the audio
// thread cannot use the slot: new objects are built in a container of their own on the control
// thread and swapped in (Swap), the old ones destroyed after the job on the control thread.

#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BSoundObj.h"

#include <cstdint>
#include <utility>

class BSoundObjContainer {
public:
    BSoundObjContainer() noexcept = default;
    BSoundObjContainer(const BSoundObjContainer&) = delete;
    BSoundObjContainer& operator=(const BSoundObjContainer&) = delete;
    // Moving hands the object over (reordering slots moves pointers only).
    BSoundObjContainer(BSoundObjContainer&& other) noexcept { *this = std::move(other); }
    BSoundObjContainer& operator=(BSoundObjContainer&& other) noexcept {
        if (this != &other) {
            Clear();
            object = std::exchange(other.object, nullptr);
            objectSize = std::exchange(other.objectSize, 0u);
            active = std::exchange(other.active, false);
            fixedObject = std::exchange(other.fixedObject, false);
        }
        return *this;
    }
    ~BSoundObjContainer() { Clear(); }

    // Puts a new T from the pool into the container in place of the object it held (destroyed);
    // the container is inactive afterwards. Returns the object, null when the pool has no block
    // (the container then stays empty). A throwing constructor leaves the container as it was.
    template <class T, class... Args>
    T* Create(Args&&... args) {
        T* created = BPoolNew<T>(std::forward<Args>(args)...);
        Clear();
        object = created;
        objectSize = created != nullptr ? static_cast<std::uint32_t>(sizeof(T)) : 0u;
        return created;
    }

    // Destroys the object; the container is empty and inactive afterwards. A clear flag is left
    // unwritten: a voice starting on the audio thread may be reading it of a container it cannot
    // otherwise reach.
    void Clear() noexcept {
        if (object != nullptr)
            BPoolDelete(object);
        object = nullptr;
        objectSize = 0;
        if (active)
            active = false;
    }

    // Exchanges object, size and active flag with other; nothing is created or destroyed, so a
    // synchronised job can swap a built object in and leave the old one to its caller.
    void Swap(BSoundObjContainer& other) noexcept {
        std::swap(object, other.object);
        std::swap(objectSize, other.objectSize);
        std::swap(active, other.active);
    }

    // The object when the container is active and holds one (what the audio path uses).
    BSoundObj* GetActive() const noexcept { return active ? object : nullptr; }

    BSoundObj* object = nullptr;
    std::uint32_t objectSize = 0;
    bool active = false;
    // The slot keeps the object it holds: AllocSoundObj leaves it in place. It moves with the
    // container; Swap exchanges objects only and leaves it.
    bool fixedObject = false;
};

// [control, or inside a synchronised job] The template allocation of the effects and filters on
// DSP cores: a new T from the pool (zeroed, then constructed) in place of the container's object,
// unless the container holds an object while it is active (published) or marked fixed: then
// nothing changes, not even the size, and the held object is returned when it is a T. The size
// of T is recorded even when the pool has no block (the object is then null). An object replaced
// here is destroyed and its block returned; a throwing constructor leaves the container as it
// was and gives its block back.
template <class T>
T* AllocSoundObj(BSoundObjContainer& container) {
    if ((container.active || container.fixedObject) && container.object != nullptr)
        return dynamic_cast<T*>(container.object);
    const bool wasActive = container.active;
    T* created = container.Create<T>();
    container.objectSize = static_cast<std::uint32_t>(sizeof(T));
    container.active = wasActive;
    return created;
}
