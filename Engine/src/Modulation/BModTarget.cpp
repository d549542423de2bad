#include "Engine/Modulation/BModTarget.h"

#include "Engine/Modulation/BCurveRenderCache.h"
#include "Engine/Support/BPoolNew.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void BModTable::Set(int step, float value) noexcept {
    if (step < 0 || step >= kNumSteps)
        return;
    steps[step] = value;
    setMask[step >> 5] |= std::uint32_t{1} << (step & 31);
}

BModTarget::BModTarget(const BModTarget& other) noexcept { *this = other; }

BModTarget& BModTarget::operator=(const BModTarget& other) noexcept {
    if (this == &other)
        return *this;
    CopyFieldsFrom(other);
    FreeTransformation();
    // Each entry owns its transformation; a pool without blocks leaves the copy without one.
    if (other.curve != nullptr && CreateCurve())
        *curve = *other.curve;
    if (other.table != nullptr && CreateTable())
        *table = *other.table;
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
    customScriptIdx = other.customScriptIdx;
}

void BModTarget::ResetParameters() noexcept {
    FreeTransformation();
    CopyFieldsFrom(BModTarget{});
    changed = false;
}

void BModTarget::Clone(const BModTarget& other) noexcept {
    if (this == &other)
        return;
    CopyFieldsFrom(other);
    tableMode = other.tableMode;
    changed = other.changed;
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

namespace {

// e^y as 2^(y log2 e) built directly in the float's bit pattern, with a quadratic correction of
// the fractional part; the curve sampling does this 128 times per curve.
float CurveExp(float y) noexcept {
    // Bends from files may be anything; keep the exponent inside the float range, since an
    // out-of-range float-to-int conversion is undefined. Not a number (x itself, or points read
    // as such) stays one, for the same reason.
    const float w = y * 1.442695f;
    if (std::isnan(w))
        return w;
    const float z = std::clamp(w, -126.0f, 127.99f);
    const float f = z - std::floor(z);
    const auto bits = static_cast<std::int32_t>((z + 127.0f + (f - f * f) * -0.33971f) * 8388608.0f);
    float out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

constexpr float kMaxBend = 80.0f;

} // namespace

void BModCurve::MakeIdentity() noexcept {
    curveActive = true;
    for (Point& p : points)
        p = Point{};
    count = 2;
    points[1].x = 1.0f;
    points[1].y = 1.0f;
}

int BModCurve::SegmentOf(float x) const noexcept {
    const int n = NumPoints();
    if (n < 2)
        return -1;
    for (int c = 0; c < n - 1; ++c)
        if (x < points[c].x)
            return c - 1;
    // At or past the last point (or x not a number): the last segment, which extrapolates.
    return n - 2;
}

float BModCurve::GetCurveValue(float x, BCurveRenderCache* cache) const noexcept {
    const int j = SegmentOf(x);
    if (j < 0)
        return 0.0f;
    const Point& a = points[j];
    const Point& b = points[j + 1];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    // The last two points at one x: a vertical step, which has no inside; x lies at or past it
    // (any earlier segment of zero width is never found).
    if (dx == 0.0f)
        return b.y;
    const float t = (x - a.x) / dx;
    // A falling segment bends like the rising one mirrored in time. Bends from files may be far
    // beyond -1..1: past 16 x 5 the exponential would leave the float range, and the segment
    // is a step at its end already.
    const float bend = std::clamp(16.0f * a.c, -kMaxBend, kMaxBend);
    const float s = dy < 0.0f ? -bend : bend;
    const float magnitude = std::fabs(s);
    float e;
    if (cache != nullptr && cache->curve == magnitude) {
        e = cache->exponential;
    } else {
        e = CurveExp(magnitude);
        if (cache != nullptr) {
            cache->curve = magnitude;
            cache->exponential = e;
        }
    }
    float u = t;
    if (s > 0.01f)
        u = (CurveExp(t * s) - 1.0f) / (e - 1.0f);
    else if (s < -0.01f)
        u = 1.0f - (CurveExp((1.0f - t) * magnitude) - 1.0f) / (e - 1.0f);
    return a.y + dy * u;
}

bool BModTarget::ConvertCurveToTable() noexcept {
    if (curve == nullptr || tableMode)
        return false;
    float values[BModTable::kNumSteps];
    std::uint64_t anchors[2] = {};
    auto mark = [&anchors](int i) { anchors[i >> 6] |= std::uint64_t{1} << (i & 63); };
    BCurveRenderCache cache;
    int previous = -1;
    for (int i = 0; i < BModTable::kNumSteps; ++i) {
        const float x = static_cast<float>(i) * 0.0078125f;
        if (i == 0 || i == BModTable::kNumSteps - 1)
            mark(i);
        const int j = curve->SegmentOf(x);
        if (j >= 0) {
            if (j != previous) {
                mark(i);
                if (i > 0)
                    mark(i - 1);
            }
            if (curve->points[j].c > 0.001f || curve->points[j].c < -0.001f)
                mark(i);
        }
        values[i] = curve->GetCurveValue(x, &cache);
        previous = j;
    }
    if (!InitializeTable())
        return false;
    std::memcpy(table->steps, values, sizeof(values));
    for (int w = 0; w < 4; ++w)
        table->setMask[w] = static_cast<std::uint32_t>(anchors[w >> 1] >> (w & 1) * 32);
    // Every step may have moved: the running modulator and the editor take them all again.
    table->MarkAllChanged();
    return true;
}

bool BModTarget::EnsureDefaultCurve() noexcept {
    if (curve != nullptr)
        return true;
    return CreateCurve(); // a new curve is the identity
}
