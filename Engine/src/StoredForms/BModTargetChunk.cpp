// Stored form of the transformations of a modulation target: the table and curve bodies and the
// transformation record that chooses between them.

#include "Engine/Modulation/BModTarget.h"

#include "Engine/Serialization/BSerError.h"
#include "gp/Stream.h"

#include <algorithm>

namespace {

// NaN never equals itself, so a NaN on either side always counts as a difference.
bool Differs(float a, float b) noexcept { return !(a == b); }

} // namespace

// ---- BModTable ----------------------------------------------------------------------------------

void BModTable::ResetParameters() noexcept {
    tableActive = true;
    // A straight ramp that starts at 0 and ends at (kNumSteps - 1) / kNumSteps, so the last step
    // stays just below 1.
    for (int i = 0; i < kNumSteps; ++i)
        steps[i] = static_cast<float>(i) / static_cast<float>(kNumSteps);
    ClearAnchors();
    // Comes after ClearAnchors so that these two marks remain. At 32 steps a word they stand for
    // steps 0 and 127.
    setMask[0] = 1u;
    setMask[3] = 1u << 31;
    changedMask[0] = changedMask[1] = 0;
}

// Neither a step count nor the anchors are stored. kNumSteps is therefore part of the format, and
// a different value would shift everything that follows in the stream.
void BModTable::Store(OV::GP::Stream& stream) const {
    stream.writeBoolean(tableActive);
    for (float v : steps)
        stream.writeF32(v);
}

// Replaces the whole table without comparing, and marks all steps changed even if the values are
// the same as before.
void BModTable::Retrieve(OV::GP::Stream& stream) {
    tableActive = stream.readBoolean();
    for (float& v : steps)
        v = stream.readF32();
    // Every stored step was given, none filled in.
    SetAllAnchors();
    MarkAllChanged();
}

// Consumes exactly the bytes that Retrieve does, but leaves anchors and change marks alone when
// the stored table equals the current one. The loop must not stop at the first difference, or the
// rest of the stream would be misread.
bool BModTable::RetrieveAndCheckChanged(OV::GP::Stream& stream) {
    bool any = false;
    const bool active = stream.readBoolean();
    if (active != tableActive) {
        tableActive = active;
        any = true;
    }
    for (float& v : steps) {
        const float read = stream.readF32();
        // A NaN in the stream reports a change on each retrieval. Zeros of opposite sign compare
        // equal, so the current one is kept.
        if (Differs(read, v)) {
            v = read;
            any = true;
        }
    }
    // One differing step, or only a differing active flag, is enough to mark the whole table.
    if (any) {
        SetAllAnchors();
        MarkAllChanged();
    }
    return any;
}

// ---- BModCurve ----------------------------------------------------------------------------------

void BModCurve::ResetParameters() noexcept { MakeIdentity(); }

namespace {

// Points past the 32 the curve holds are read and dropped, so the stream stays aligned.
void skipPoints(OV::GP::Stream& stream, int n) {
    // Each point is three floats. A stored count of 40 keeps 32 points and drops 8, which is 24
    // reads; with a stored count of 32 or less, negative ones included, n is 0.
    for (int i = 0; i < n * 3; ++i)
        stream.readF32();
}

} // namespace

void BModCurve::Store(OV::GP::Stream& stream) const {
    // Checked before the first write, so a curve with too many points adds nothing of its body.
    // The kind byte from StoreTransformation is already in the stream by then.
    if (count > kMaxPoints)
        throw SER::BWrongValue();
    stream.writeBoolean(curveActive);
    // A negative count means no points; keep it negative within the stored byte.
    stream.writeS8(static_cast<std::int8_t>(std::max(count, -128)));
    for (int i = 0; i < NumPoints(); ++i) {
        stream.writeF32(points[i].x);
        stream.writeF32(points[i].y);
        stream.writeF32(points[i].c);
    }
}

void BModCurve::Retrieve(OV::GP::Stream& stream) {
    curveActive = stream.readBoolean();
    const int stored = stream.readS8();
    // Only the upper end is limited. A negative count passes through unchanged, the loop below
    // then reads nothing, and the curve has no points.
    const int kept = std::min(stored, kMaxPoints);
    count = kept;
    for (int i = 0; i < kept; ++i) {
        points[i].x = stream.readF32();
        points[i].y = stream.readF32();
        points[i].c = stream.readF32();
    }
    skipPoints(stream, stored - kept);
}

// Reads the same layout as Retrieve and updates the curve as it goes, gathering differences in any
// without leaving early, so that the stream is consumed in full.
bool BModCurve::RetrieveAndCheckChanged(OV::GP::Stream& stream) {
    bool any = false;
    const bool active = stream.readBoolean();
    any |= active != curveActive;
    curveActive = active;
    const int stored = stream.readS8();
    const int kept = std::min(stored, kMaxPoints);
    // Compares the limited count: a stored 40 against a curve already holding 32 points is no
    // change in itself.
    any |= kept != count;
    count = kept;
    for (int i = 0; i < kept; ++i) {
        for (float* field : {&points[i].x, &points[i].y, &points[i].c}) {
            const float read = stream.readF32();
            any |= Differs(read, *field);
            *field = read;
        }
    }
    skipPoints(stream, stored - kept);
    return any;
}

// ---- BModTarget ---------------------------------------------------------------------------------

bool BModTarget::InitializeTable() noexcept {
    // An existing table keeps its contents; only a newly created one gets the default ramp. The
    // mode is switched last, so a failed creation leaves the target in its former mode.
    if (table == nullptr) {
        if (!CreateTable())
            return false;
        table->ResetParameters();
    }
    tableMode = true;
    return true;
}

// Counterpart of InitializeTable. When the curve already exists this just selects it, with its
// points as they were.
bool BModTarget::InitializeCurve() noexcept {
    if (curve == nullptr) {
        if (!CreateCurve())
            return false;
        curve->ResetParameters();
    }
    tableMode = false;
    return true;
}

BModTransformation* BModTarget::GetTransformation() noexcept {
    // The casts give both branches the common base type that the conditional needs. The result is
    // null when the block of the selected mode has not been created.
    return tableMode ? static_cast<BModTransformation*>(table) : static_cast<BModTransformation*>(curve);
}

const BModTransformation* BModTarget::GetTransformation() const noexcept {
    return tableMode ? static_cast<const BModTransformation*>(table) : static_cast<const BModTransformation*>(curve);
}

bool BModTarget::TransformationActive() const noexcept {
    const BModTransformation* t = GetTransformation();
    return t != nullptr && t->IsActive();
}

// Writes one kind byte, then the body if there is a block. An inactive transformation is stored in
// full too, because its active flag is part of the body.
void BModTarget::StoreTransformation(OV::GP::Stream& stream) const {
    const BModTransformation* t = GetTransformation();
    if (t == nullptr) {
        stream.writeU8(transformNone);
        return;
    }
    stream.writeU8(t->IsTable() ? transformTable : transformCurve);
    t->Store(stream);
}

// With inPlace set, a stored body of the kind already in use is compared while it is read, and
// changed is set only for a real difference. In the other cases the body replaces the block and
// changed is set regardless. The flag is never cleared here.
void BModTarget::RetrieveTransformation(OV::GP::Stream& stream, bool inPlace) {
    const std::uint8_t kind = stream.readU8();
    switch (kind) {
    case transformCurve:
        if (inPlace && !tableMode && curve != nullptr) {
            if (curve->RetrieveAndCheckChanged(stream))
                changed = true;
            return;
        }
        // Without a block the body could not be consumed, and the rest of the stream would be
        // misread.
        if (!InitializeCurve())
            throw SER::BStreamBadRead();
        curve->Retrieve(stream);
        changed = true;
        return;
    case transformTable:
        if (inPlace && tableMode && table != nullptr) {
            if (table->RetrieveAndCheckChanged(stream))
                changed = true;
            return;
        }
        if (!InitializeTable())
            throw SER::BStreamBadRead();
        table->Retrieve(stream);
        changed = true;
        return;
    case transformNone:
        // Only an in-place retrieval removes the current transformation, and only if it is active;
        // otherwise both the target and changed stay as they are.
        if (inPlace && TransformationActive()) {
            ClearTransformation();
            changed = true;
        }
        return;
    default:
        return;
    }
}
