/*
 * Builds the real-to-complex and complex-to-real FFTW plans for several buffer sets and hands out
 * the buffers and plans by set index. Initialize loads stored wisdom, plans set after set on that
 * set's own buffers, then stores the wisdom if it changed; UnInitialize destroys the plans. Both
 * hold BSample::fftwLock throughout, because FFTW's planner and wisdom are shared by the whole
 * process and are not thread-safe.
 */
#include "Engine/Effect/BFFTW_Engine.h"

#include "Core/BOptions.h"
#include "Engine/Samples/BSample.h"
#include "gp/Registry.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The first set measures; the others only use the wisdom it left, so planning stays fast.
constexpr unsigned kFirstSetFlags = FFTW_PATIENT | FFTW_DESTROY_INPUT;
// With FFTW_WISDOM_ONLY the planner returns null when no wisdom fits, instead of measuring.
constexpr unsigned kOtherSetFlags = FFTW_WISDOM_ONLY | FFTW_PATIENT | FFTW_DESTROY_INPUT;
constexpr unsigned kEstimateFlags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;

// FFTW exports the same wisdom with its entries in varying order; compared as a set of lines,
// an unchanged wisdom is not written again.
std::vector<std::string_view> sortedLines(std::string_view text)
{
    // The views point into the caller's text, which must outlive the result.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

float* BFFTW_Engine::RealBlocks(int set) noexcept
{
    return set >= 0 && set < kNumSets ? m_real[set] : nullptr;
}

float* BFFTW_Engine::Spectra(int set) noexcept
{
    return set >= 0 && set < kNumSets ? m_spectra[set] : nullptr;
}

// Null also comes back for a valid index whose set was not planned or whose planning failed, so
// callers have to check.
fftwf_plan_s* BFFTW_Engine::Plan(int set, PlanKind kind) const noexcept
{
    if (set < 0 || set >= kNumSets || kind < 0 || kind >= kNumPlanKinds)
        return nullptr;
    return m_plans[kind][set];
}

void BFFTW_Engine::Initialize(Planning planning)
{
    std::lock_guard<platform::RecursiveMutex> lock(BSample::fftwLock);
    std::string stored;
    const bool haveStored = OV::GP::Registry::get(kWisdomKey, "", stored, OV::GP::Registry::eGetUser) && !stored.empty();
    if (haveStored)
        fftwf_import_wisdom_from_string(stored.c_str());

    // One set more than the CPUs in use, within 1 to kNumSets.
    const int sets = std::clamp(BOptions::numCPUsUsed + 1, 1, kNumSets);
    int n = kBlockFrames;
    for (int set = 0; set < sets; ++set) {
        const unsigned flags = planning == Planning::kEstimate ? kEstimateFlags : set == 0 ? kFirstSetFlags : kOtherSetFlags;
        float* real = m_real[set];
        auto* spectra = reinterpret_cast<fftwf_complex*>(m_spectra[set]);
        // Measuring plans overwrites the arrays, so they are zeroed around each planner call and
        // end up silent.
        auto clear = [&] {
            std::memset(m_real[set], 0, sizeof(m_real[set]));
            std::memset(m_spectra[set], 0, sizeof(m_spectra[set]));
        };
        clear();
        m_plans[kForward][set] = fftwf_plan_dft_r2c_1d(kBlockFrames, real, spectra, flags);
        clear();
        m_plans[kInverse][set] = fftwf_plan_dft_c2r_1d(kBlockFrames, spectra, real, flags);
        clear();
        // Two transforms in one call: the second reads kBlockFrames floats after the first and
        // writes kSpectrumValues bins after it.
        m_plans[kForwardTwo][set] =
            fftwf_plan_many_dft_r2c(1, &n, 2, real, nullptr, 1, kBlockFrames, spectra, nullptr, 1, kSpectrumValues, flags);
        clear();
        m_plans[kInverseTwo][set] =
            fftwf_plan_many_dft_c2r(1, &n, 2, spectra, nullptr, 1, kSpectrumValues, real, nullptr, 1, kBlockFrames, flags);
        clear();
    }
    m_numSetsPlanned = sets;

    if (char* exported = fftwf_export_wisdom_to_string()) {
        if (!haveStored || sortedLines(stored) != sortedLines(exported))
            OV::GP::Registry::set(kWisdomKey, exported, OV::GP::Registry::eSetUser);
        fftwf_free(exported);
    }
}

// Pointers are nulled as their plans go, so a repeated call finds nothing left to destroy.
void BFFTW_Engine::UnInitialize() noexcept
{
    std::lock_guard<platform::RecursiveMutex> lock(BSample::fftwLock);
    for (auto& kind : m_plans) {
        for (fftwf_plan_s*& plan : kind) {
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
            plan = nullptr;
        }
    }
    m_numSetsPlanned = 0;
}
