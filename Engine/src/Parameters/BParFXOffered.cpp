// The effect types each kind of slot offers, grouped into the categories of the effect menus.
#include "Engine/Parameters/BParFX.h"

#include "Core/BFxAvailability.h"

#include <array>

namespace {

using C = BParFX::EffectCategories;
using E = BParFX::OfferedEffect;

// Each entry pairs a menu category with an effect type number. GetOfferedEffects keeps this order,
// so moving a line moves the entry in the list it returns.
constexpr E kGrpInserts[] = {
    {C::catDynamics, 2},    {C::catDynamics, 26},   {C::catDynamics, 3},    {C::catDynamics, 28},
    {C::catDynamics, 25},   {C::catAmps, 18},       {C::catAmps, 23},       {C::catAmps, 19},
    {C::catAmps, 16},       {C::catAmps, 15},       {C::catAmps, 17},       {C::catStomps, 20},
    {C::catStomps, 22},     {C::catStomps, 11},     {C::catStomps, 21},     {C::catStomps, 9},
    {C::catStomps, 7},      {C::catStomps, 13},     {C::catStomps, 24},     {C::catModulation, 14},
    {C::catUtilities, 5},   {C::catUtilities, 4},   {C::catUtilities, 12},  {C::catUtilities, 10},
    {C::catUtilities, 6},
};

// The main-effect and output lists are derived from this one, so an entry added here appears in
// both unless InMaster or InOutput rejects it.
constexpr E kPgmInserts[] = {
    {C::catDynamics, 2},    {C::catDynamics, 26},   {C::catDynamics, 3},    {C::catDynamics, 28},
    {C::catDynamics, 34},   {C::catDynamics, 25},   {C::catDynamics, 33},   {C::catAmps, 18},
    {C::catAmps, 23},       {C::catAmps, 19},       {C::catAmps, 16},       {C::catAmps, 15},
    {C::catAmps, 17},       {C::catStomps, 20},     {C::catStomps, 22},     {C::catStomps, 11},
    {C::catStomps, 21},     {C::catStomps, 9},      {C::catStomps, 7},      {C::catStomps, 13},
    {C::catStomps, 24},     {C::catDelay, 43},      {C::catDelay, 44},      {C::catReverb, 45},
    {C::catReverb, 42},     {C::catReverb, 41},     {C::catReverb, 40},     {C::catModulation, 39},
    {C::catModulation, 31}, {C::catModulation, 38}, {C::catModulation, 30}, {C::catModulation, 37},
    {C::catModulation, 29}, {C::catModulation, 14}, {C::catUtilities, 46},  {C::catUtilities, 4},
    {C::catUtilities, 12},  {C::catUtilities, 10},  {C::catUtilities, 6},   {C::catUtilities, 32},
};

// The main-effect and output lists are the instrument insert list with entries left out.
constexpr bool InMaster(const E& e) { return e.type != BParFX::typeSendLevels; }
// Drops the utilities except the inverter and the stereo modeller; every other category passes
// whole.
constexpr bool InOutput(const E& e)
{
    return e.category != C::catUtilities || e.type == BParFX::typeInverter || e.type == BParFX::typeStereoModeller;
}

// Counts the entries the predicate accepts, because the size of the array in Kept must be known at
// compile time. The predicate is a template argument, so it has to be constexpr as well.
template <bool (*Keep)(const E&)>
constexpr std::size_t CountKept()
{
    std::size_t n = 0;
    for (const E& e : kPgmInserts)
        n += Keep(e) ? 1 : 0;
    return n;
}

// A second pass with the same predicate over the same list, so n ends exactly at the array size
// and no slot stays empty. The source order is kept.
template <bool (*Keep)(const E&)>
constexpr std::array<E, CountKept<Keep>()> Kept()
{
    std::array<E, CountKept<Keep>()> out{};
    std::size_t n = 0;
    for (const E& e : kPgmInserts)
        if (Keep(e))
            out[n++] = e;
    return out;
}

constexpr auto kPgmMaster = Kept<InMaster>();
constexpr auto kOutInserts = Kept<InOutput>();

// Written out by hand rather than filtered: a new delay or reverb in kPgmInserts needs its own
// line here to be offered as a send.
constexpr E kPgmSends[] = {
    {C::catDelay, 43},      {C::catDelay, 44},      {C::catReverb, 45},     {C::catReverb, 42},
    {C::catReverb, 41},     {C::catReverb, 40},     {C::catModulation, 39}, {C::catModulation, 38},
    {C::catModulation, 37}, {C::catUtilities, 46},
};

} // namespace

// The spans only point at the arrays above, which have static storage, so they stay valid without
// owning or copying anything.
const std::span<const BParFX::OfferedEffect> BParFX::s_idsFXGrpInserts{kGrpInserts};
const std::span<const BParFX::OfferedEffect> BParFX::s_idsFXPgmInserts{kPgmInserts};
const std::span<const BParFX::OfferedEffect> BParFX::s_idsFXPgmMaster{kPgmMaster};
const std::span<const BParFX::OfferedEffect> BParFX::s_idsFXOutInserts{kOutInserts};
const std::span<const BParFX::OfferedEffect> BParFX::s_idsFXPgmSends{kPgmSends};

// A category outside the list gets the general name "Effects" rather than null, so callers can
// print the result directly.
const char* BParFX::GetCategoryName(std::int32_t category) noexcept
{
    switch (category) {
    case catDynamics: return "Dynamics";
    case catAmps: return "Amps";
    case catStomps: return "Stomps";
    case catDelay: return "Delay";
    case catReverb: return "Reverb";
    case catModulation: return "Modulation";
    case catUtilities: return "Utilities";
    default: return "Effects";
    }
}

// Availability is checked on each call, not when the tables are built, so the static lists may
// hold types that are left out here. The result is a new vector in list order, empty if nothing is
// enabled.
std::vector<BParFX::OfferedEffect> BParFX::GetOfferedEffects(std::span<const OfferedEffect> list)
{
    std::vector<OfferedEffect> offered;
    offered.reserve(list.size());
    for (const OfferedEffect& entry : list)
        if (isFxEnabled(entry.type))
            offered.push_back(entry);
    return offered;
}
