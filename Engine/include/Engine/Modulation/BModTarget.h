#pragma once
// BModTarget: one target entry of a modulator (48 bytes): target id, object index, flags,
// smoothing, intensity, slot index and an optional owned transformation (curve or step table).
// Transformations are never shared between entries: copying an entry copies them. Owned by its
// BParModTargetList; edited on the control thread and on the loading thread while the owner is
// not playing. Transformations come from the global real-time pool.

#include <cstdint>

namespace OV::GP {
class Stream;
}
struct BCurveRenderCache;

// The transfer function applied to a modulation value on its way to one target.
class BModTransformation {
public:
    virtual ~BModTransformation() = default;
    virtual void ResetParameters() noexcept = 0;
    virtual bool IsTable() const noexcept = 0;
    // The stored body (without the kind byte of the transformation record).
    virtual void Store(OV::GP::Stream& stream) const = 0;
    virtual void Retrieve(OV::GP::Stream& stream) = 0;
    // Reads like Retrieve; true when any value read differs from the one held before.
    virtual bool RetrieveAndCheckChanged(OV::GP::Stream& stream) = 0;
    virtual bool IsActive() const noexcept = 0;
};

// A step table of 128 floats. setMask marks the anchor steps, those given directly (stored,
// written by a text reader, or a join or bent stretch of a converted curve) rather than filled
// in between, bit i of word i / 32 for step i; changedMask the steps the editor has to redraw
// (never stored).
class BModTable : public BModTransformation {
public:
    static constexpr int kNumSteps = 128;

    BModTable() noexcept = default;

    // Active, steps on the line from 0 towards 1 (step i = i / 128), anchors at both ends only,
    // no step changed.
    void ResetParameters() noexcept override;
    bool IsTable() const noexcept override { return true; }
    void Store(OV::GP::Stream& stream) const override;
    void Retrieve(OV::GP::Stream& stream) override;
    bool RetrieveAndCheckChanged(OV::GP::Stream& stream) override;
    bool IsActive() const noexcept override { return tableActive; }

    bool IsSet(int step) const noexcept {
        return step >= 0 && step < kNumSteps && (setMask[step >> 5] >> (step & 31) & 1u) != 0;
    }
    void SetAllAnchors() noexcept { setMask[0] = setMask[1] = setMask[2] = setMask[3] = ~std::uint32_t{0}; }
    void ClearAnchors() noexcept { setMask[0] = setMask[1] = setMask[2] = setMask[3] = 0; }
    // Out-of-range steps are ignored.
    void Set(int step, float value) noexcept;
    bool IsChanged(int step) const noexcept {
        return step >= 0 && step < 128 && (changedMask[step >> 6] >> (step & 63) & 1u) != 0;
    }
    void MarkAllChanged() noexcept { changedMask[0] = changedMask[1] = ~std::uint64_t{0}; }
    // Out-of-range steps are ignored.
    void MarkChanged(int step) noexcept {
        if (step >= 0 && step < kNumSteps)
            changedMask[step >> 6] |= std::uint64_t{1} << (step & 63);
    }
    void ClearChanged(int step) noexcept {
        if (step >= 0 && step < kNumSteps)
            changedMask[step >> 6] &= ~(std::uint64_t{1} << (step & 63));
    }

    bool tableActive = true;
    float steps[kNumSteps] = {};
    std::uint32_t setMask[4] = {};
    std::uint64_t changedMask[2] = {};
};

// A transfer curve of up to 32 points, each with x, y and the curvature of the segment.
class BModCurve : public BModTransformation {
public:
    static constexpr int kMaxPoints = 32;
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        float c = 0.0f;
    };

    // Active, the identity (MakeIdentity): a new curve starts so too.
    BModCurve() noexcept { MakeIdentity(); }

    void ResetParameters() noexcept override;
    bool IsTable() const noexcept override { return false; }
    // BSerError (BWrongValue) for a point count above 32.
    void Store(OV::GP::Stream& stream) const override;
    // A stored count above 32 keeps the first 32 points and reads past the others, so the records
    // after it stay in step; a count of 0 or below reads no point and is kept as the count.
    void Retrieve(OV::GP::Stream& stream) override;
    bool RetrieveAndCheckChanged(OV::GP::Stream& stream) override;
    bool IsActive() const noexcept override { return curveActive; }

    int NumPoints() const noexcept { return count < 0 ? 0 : count > kMaxPoints ? kMaxPoints : count; }
    // Active, two points (0, 0) and (1, 1) without bend, the other points cleared.
    void MakeIdentity() noexcept;
    // The curve at x: 0 before the first point and without two points, the last segment
    // extended past the last point, each segment bent exponentially by the bend of its first
    // point (16 x bend, mirrored for falling segments). Where the last two points share x (a
    // vertical step at the end) the value there and beyond is the last point's y. cache may be
    // null.
    float GetCurveValue(float x, BCurveRenderCache* cache) const noexcept;
    // The segment x falls in (index of its first point), -1 before the first point or without
    // two points.
    int SegmentOf(float x) const noexcept;

    bool curveActive = true;
    std::int32_t count = 0;
    Point points[kMaxPoints];
};

class BModTarget {
public:
    static constexpr std::uint8_t kFlagInvert = 0x02;
    static constexpr std::uint8_t kFlagIntensityVariant = 0x04;

    // Kinds of the stored transformation record.
    enum TransformationKind : std::uint8_t { transformNone = 0, transformTable = 1, transformCurve = 2 };

    BModTarget() noexcept = default;
    BModTarget(const BModTarget& other) noexcept;
    BModTarget& operator=(const BModTarget& other) noexcept;
    ~BModTarget();

    // Copies every stored field and the custom script index, but not the owned transformation,
    // which stays with its slot (entry removal moves entries down this way), nor the mode.
    void CopyFieldsFrom(const BModTarget& other) noexcept;
    // Every field to its default (no target, object -1, intensity 1, ...); both transformations
    // deleted.
    void ResetParameters() noexcept;
    // Every field of other, the table mode and the changed marker included, but not the
    // transformation objects: this entry keeps its own curve and table with their contents.
    void Clone(const BModTarget& other) noexcept;
    // Gives the entry its own table or curve (zeroed); false when the pool has no block.
    bool CreateTable() noexcept;
    bool CreateCurve() noexcept;
    void FreeTransformation() noexcept;

    // Table mode, with an active default table when there is none; false when the pool has no
    // block.
    bool InitializeTable() noexcept;
    // Curve mode, with an active identity curve when there is none (an existing curve keeps its
    // points); false when the pool has none.
    bool InitializeCurve() noexcept;
    // Table mode with the curve sampled into the table's 128 steps (a table is created when
    // there is none; an existing one keeps its active flag). The steps at segment joins, on bent
    // segments and at both ends become anchors, the others not. Nothing happens without a curve
    // or in table mode. False when nothing was converted.
    bool ConvertCurveToTable() noexcept;
    // Gives an entry without a curve the identity curve (the mode stays); false when the pool
    // has no block.
    bool EnsureDefaultCurve() noexcept;
    // Deletes the table and the curve and leaves table mode off.
    void ClearTransformation() noexcept { FreeTransformation(); }
    // The table in table mode, else the curve; either may be null.
    BModTransformation* GetTransformation() noexcept;
    const BModTransformation* GetTransformation() const noexcept;
    bool TransformationCreated() const noexcept { return GetTransformation() != nullptr; }
    bool TransformationActive() const noexcept;
    bool TransformationIsTable() const noexcept { return tableMode && table != nullptr; }
    bool TransformationIsCurve() const noexcept { return !tableMode && curve != nullptr; }
    // The curve; null in table mode.
    BModCurve* GetCurve() const noexcept { return tableMode ? nullptr : curve; }

    // One transformation record: a kind byte, then the body of the table or curve.
    void StoreTransformation(OV::GP::Stream& stream) const;
    // Reads one transformation record. In place (snapshots), an existing transformation of the
    // same kind is overwritten and `changed` set only when a value differed; a record of kind 0
    // then removes an active transformation. BStreamBadRead when the pool has no block.
    void RetrieveTransformation(OV::GP::Stream& stream, bool inPlace);

    std::int32_t targetId = 0; // BModTargetBase::eTarget, 0 none
    std::int8_t objIdx = -1;   // effect slot or internal modulator, -1 none
    std::uint8_t flags = 0;
    std::int16_t delay = 0; // smoothing coefficient
    float intensity = 1.0f;
    BModCurve* curve = nullptr;
    BModTable* table = nullptr;
    bool tableMode = false;
    std::int16_t slotIdx = -1;
    bool assignFlag = false; // table open: the editor shows the table (text key "tableOpen")
    bool changed = false;    // not stored: set when a read altered the entry
    // Not stored: -1 generates the entry's modulation script, 0 or more names a script text kept
    // by the group that is used instead.
    std::int16_t customScriptIdx = -1;

private:
    std::uint8_t m_reserved[8] = {};
};

static_assert(sizeof(BModTarget) == 48);
