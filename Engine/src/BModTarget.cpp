/*
 * Keeps the plain fields of a modulation target together with an optional curve and table taken
 * from a pool. Assignment copies the fields, frees the old transformation and then creates fresh
 * blocks to copy into, so two targets don't share one.
 */
#include "Engine/BModTarget.h"

#include "Engine/BPoolNew.h"

void BModTable::Set(int step, float value) noexcept {
    if (step < 0 || step >= 128)
        return;
    steps[step] = value;
    // Step 70 sets bit 6 of word 1, since 70 >> 6 is 1 and 70 & 63 is 6.
    setMask[step >> 6] |= std::uint64_t{1} << (step & 63);
}

BModTarget::BModTarget(const BModTarget& other) noexcept { *this = other; }

BModTarget& BModTarget::operator=(const BModTarget& other) noexcept {
    // Without this test, self-assignment would free the curve and table before copying them.
    if (this == &other)
        return *this;
    CopyFieldsFrom(other);
    FreeTransformation();
    // Each entry owns its transformation; a pool without blocks leaves the copy without one.
    if (other.curve != nullptr && CreateCurve())
        *curve = *other.curve;
    if (other.table != nullptr && CreateTable())
        *table = *other.table;
    // Has to come after FreeTransformation, which resets tableMode to false.
    tableMode = other.tableMode;
    return *this;
}

BModTarget::~BModTarget() { FreeTransformation(); }

void BModTarget::CopyFieldsFrom(const BModTarget& other) noexcept {
    targetId = other.targetId;
    objIdx = other.objIdx;
    flags = other.flags;
    delay = other.delay;
    intensity = other.intensity;
    slotIdx = other.slotIdx;
    assignFlag = other.assignFlag;
}

bool BModTarget::CreateTable() noexcept {
    if (table == nullptr)
        table = BPoolNew<BModTable>();
    return table != nullptr;
}

bool BModTarget::CreateCurve() noexcept {
    if (curve == nullptr)
        curve = BPoolNew<BModCurve>();
    return curve != nullptr;
}

void BModTarget::FreeTransformation() noexcept {
    BPoolDelete(curve);
    BPoolDelete(table);
    curve = nullptr;
    table = nullptr;
    tableMode = false;
}
