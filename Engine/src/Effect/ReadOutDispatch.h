#pragma once
// The audio path's calls into a read-out, by its kind: the engine's own classes are started and
// fed inline, any other class through its virtual functions. A chain meets one read-out per
// watched effect per block; three calls deep (type, collection, the class's reader) that cost
// more than the reading itself. The from-effect readers live here, so that the virtual
// DoCollect and the chains read the same. [audio] all.

#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BFXDataCollFromFX.h"
#include "Engine/Effect/BFXDataCollLevels.h"
#include "Engine/Effect/BFXDataCollector.h"

#include <type_traits>

namespace fx_readout {

using Kind = BFXDataCollector::Kind;

// The cores' read-out indexes.
constexpr unsigned kHilbertGainReduction = 5;
constexpr unsigned kBoostaneInputLevel = 55;
constexpr unsigned kBoostaneGainReduction = 60;

// Each reads its effect's state after the effect's Process. The chains hand each collector only
// the effect of its own type code, so the casts hold.
inline void Read(BFXDataCollLimiter& c, BEffectBase* effect) noexcept
{
    c.CollectMin(0, static_cast<BEffectLimiter*>(effect)->GetCurrentGainDb());
}
inline void Read(BFXDataCollLegacyComp& c, BEffectBase* effect) noexcept
{
    c.CollectMax(0, static_cast<BEffectCompressor*>(effect)->getGainReduction(0));
}
inline void Read(BFXDataCollHilbertLimiter& c, BEffectBase* effect) noexcept
{
    c.CollectMax(0, static_cast<BEffectHilbertLimiter*>(effect)->GetCore().getParameter(kHilbertGainReduction));
}
inline void Read(BFXDataCollBusComp& c, BEffectBase* effect) noexcept
{
    c.CollectMax(0, static_cast<BEffectTRVGBusComp*>(effect)->getParameter(BEffectTRVGBusComp::kGainReduction));
}
inline void Read(BFXDataCollFBComp& c, BEffectBase* effect) noexcept
{
    c.CollectMax(0, static_cast<BEffectFBComp*>(effect)->getParameter(BEffectFBComp::kGainReduction));
}
inline void Read(BFXDataCollBoostane& c, BEffectBase* effect) noexcept
{
    auto* fx = static_cast<BEffectBoostane*>(effect);
    const auto& core = fx->GetCore();
    c.CollectMax(0, core.getParameter(kBoostaneGainReduction));
    const bool sounding = fx->GetHasSignal() || fx->GetTailState() == BEffectBoostane::kTailRunning;
    c.Collect(1, sounding ? core.getParameter(kBoostaneInputLevel) + 100.0f : 0.0f);
}

template <class T, class C>
using LikeConst = std::conditional_t<std::is_const_v<C>, const T, T>;

// Calls f with the read-out as the engine class that holds its values; false for another class.
template <class C, class F>
inline bool WithValues(C& c, F&& f) noexcept
{
    switch (c.GetKind()) {
    case Kind::kLimiter:
    case Kind::kLegacyComp:
    case Kind::kHilbertLimiter:
    case Kind::kBusComp:
    case Kind::kFBComp:
        f(static_cast<LikeConst<BFXDataCollFromFX<1>, C>&>(c));
        return true;
    case Kind::kBoostane:
        f(static_cast<LikeConst<BFXDataCollFromFX<2>, C>&>(c));
        return true;
    case Kind::kSurroundPanner:
        f(static_cast<LikeConst<BFXDataCollLevels<16>, C>&>(c));
        return true;
    case Kind::kSendLevels:
        f(static_cast<LikeConst<BFXDataCollLevels<25>, C>&>(c));
        return true;
    case Kind::kOther:
        break;
    }
    return false;
}

// The start of a block: DoStart.
inline void Start(BFXDataCollector& c) noexcept
{
    const bool inline_ = WithValues(c, [](auto& values) {
        using Values [[maybe_unused]] = std::remove_reference_t<decltype(values)>;
        values.Values::DoStart(); // no virtual call: the class is known
    });
    if (!inline_)
        c.DoStart();
}

// Whether a start would change nothing it shows (another class: never).
inline bool AtRest(const BFXDataCollector& c) noexcept
{
    bool rest = false;
    WithValues(c, [&rest](const auto& values) { rest = values.AtRest(); });
    return rest;
}

// GetType: what the collection expects.
inline int TypeOf(const BFXDataCollector& c) noexcept
{
    switch (c.GetKind()) {
    case Kind::kSurroundPanner:
    case Kind::kSendLevels:
        return BFXDataCollector::kCollectsAudio;
    case Kind::kOther:
        return c.GetType();
    default:
        return BFXDataCollector::kCollectsFromEffect;
    }
}

// A from-effect read-out reads the effect that just ran: DoCollect(effect).
inline void CollectFrom(BFXDataCollector& c, BEffectBase* effect) noexcept
{
    switch (c.GetKind()) {
    case Kind::kLimiter: Read(static_cast<BFXDataCollLimiter&>(c), effect); return;
    case Kind::kLegacyComp: Read(static_cast<BFXDataCollLegacyComp&>(c), effect); return;
    case Kind::kHilbertLimiter: Read(static_cast<BFXDataCollHilbertLimiter&>(c), effect); return;
    case Kind::kBusComp: Read(static_cast<BFXDataCollBusComp&>(c), effect); return;
    case Kind::kFBComp: Read(static_cast<BFXDataCollFBComp&>(c), effect); return;
    case Kind::kBoostane: Read(static_cast<BFXDataCollBoostane&>(c), effect); return;
    case Kind::kSurroundPanner:
    case Kind::kSendLevels:
        return; // they read audio
    case Kind::kOther:
        break;
    }
    c.DoCollect(effect);
}

// An audio read-out reads `numChannels` channels of `numFrames` frames, scaled by `gain`:
// DoCollect(index, ...).
inline void CollectAudio(BFXDataCollector& c, int index, int numChannels, int numFrames, float gain,
                         float* const* channels) noexcept
{
    switch (c.GetKind()) {
    case Kind::kSurroundPanner:
        static_cast<BFXDataCollSurroundPanner&>(c).BFXDataCollSurroundPanner::DoCollect(index, numChannels, numFrames,
                                                                                         gain, channels);
        return;
    case Kind::kSendLevels:
        static_cast<BFXDataCollSendLevels&>(c).BFXDataCollSendLevels::DoCollect(index, numChannels, numFrames, gain,
                                                                                 channels);
        return;
    default:
        c.DoCollect(index, numChannels, numFrames, gain, channels);
        return;
    }
}

} // namespace fx_readout
