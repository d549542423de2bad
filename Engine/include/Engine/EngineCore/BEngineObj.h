#pragma once
// BEngineObj: base of every object of the engine's object tree (multi, slots, instruments,
// groups, zones, buses). It only remembers which engine the object belongs to; the pointer is
// null until the owner binds it. Owned by the derived object; written on the editing thread
// while the audio thread cannot reach the object, read from any thread afterwards.

class BEngine;

class BEngineObj {
public:
    BEngineObj() noexcept = default;
    explicit BEngineObj(BEngine* owner) noexcept : engine(owner) {}
    virtual ~BEngineObj() = default;

    // [control] Stores the engine pointer; derived classes pass the pointer on to their children.
    virtual void SetEngineRef(BEngine* owner) { engine = owner; }

    BEngine* GetEngine() const noexcept { return engine; }

    // Null until bound.
    BEngine* engine = nullptr;
};
