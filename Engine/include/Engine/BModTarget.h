#pragma once
// BModTarget: one target entry of a modulator (48 bytes): target id, object index, flags, delay,
// intensity and an optional owned transformation (curve and step table). Transformations are
// never shared between entries: copying an entry copies them. Owned by its BParModTargetList;
// edited on the control thread. Transformations come from the global real-time pool.

#include <cstdint>

// A step table of 128 floats with a mask of the steps that were set.
struct BModTable {
    float steps[128];
    std::uint64_t setMask[2];

    bool IsSet(int step) const noexcept {
        return step >= 0 && step < 128 && (setMask[step >> 6] >> (step & 63) & 1u) != 0;
    }
    // Out-of-range steps are ignored.
    void Set(int step, float value) noexcept;
};

// A transfer curve: shape code and amount. The modulation issue defines the shapes.
struct BModCurve {
    std::int32_t shape;
    float amount;
};

class BModTarget {
public:
    static constexpr std::uint8_t kFlagInvert = 0x02;
    static constexpr std::uint8_t kFlagIntensityVariant = 0x04;

    BModTarget() noexcept = default;
    BModTarget(const BModTarget& other) noexcept;
    BModTarget& operator=(const BModTarget& other) noexcept;
    ~BModTarget();

    // Copies every field but the owned transformation, which stays with its slot (entry removal
    // moves entries down this way).
    void CopyFieldsFrom(const BModTarget& other) noexcept;
    // Gives the entry its own table or curve (zeroed); false when the pool has no block.
    bool CreateTable() noexcept;
    bool CreateCurve() noexcept;
    void FreeTransformation() noexcept;

    std::int32_t targetId = 0; // BModTargetBase::eTarget, 0 none
    std::int8_t objIdx = -1;   // effect slot or internal modulator, -1 none
    std::uint8_t flags = 0;
    std::int16_t delay = 0;
    float intensity = 1.0f;
    BModCurve* curve = nullptr;
    BModTable* table = nullptr;
    bool tableMode = false;

private:
    std::uint8_t m_reserved[15] = {};
};

static_assert(sizeof(BModTarget) == 48);
