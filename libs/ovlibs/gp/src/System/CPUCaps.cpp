/*
 * Turns raw CPUID registers into vendor, family, SIMD and feature flags, core counts and a brand
 * name. The decoder takes the query as a parameter, so it works on any source of register values;
 * getCPUCaps() hands it the real instruction. It first sets the numeric outputs to defaults, then
 * reads the standard leaves, the extended leaves and finally the vendor's own topology leaves. The
 * highest supported leaf of each range is also kept in the two uMaxCall statics.
 */
#include "gp/SystemInfo.h"

#include <cpuid.h>

#include <cstring>

namespace OV::GP {

std::uint32_t IA32::CPUID::Standard::uMaxCall = 0;
std::uint32_t IA32::CPUID::Extended::uMaxCall = 0;

namespace {

constexpr std::uint32_t EAX = 0, EBX = 1, ECX = 2, EDX = 3;

inline bool bit(std::uint32_t value, unsigned n) noexcept { return (value >> n) & 1u; }

std::array<std::uint32_t, 4> hardwareCpuid(std::uint32_t leaf, std::uint32_t subLeaf)
{
    std::array<std::uint32_t, 4> r{};
    __cpuid_count(leaf, subLeaf, r[EAX], r[EBX], r[ECX], r[EDX]);
    return r;
}

// Appends each register's four bytes, lowest first, in the given order. An EBX of 0x756E6547 gives
// "Genu"; the vendor text needs EBX, EDX, ECX, while the brand text uses the natural order.
void appendRegisters(std::string& out, const std::array<std::uint32_t, 4>& r, std::initializer_list<std::uint32_t> order)
{
    for (const std::uint32_t reg : order)
        for (unsigned k = 0; k < 4; ++k) out.push_back(static_cast<char>((r[reg] >> (8 * k)) & 0xFF));
}

} // namespace

void DETAIL::decodeCPUCaps(const CpuidQuery& cpuid, std::uint32_t& simd, std::uint32_t& features,
                           std::uint32_t& coresPerPackage, std::uint32_t& unitsPerCore, std::uint32_t& vendor,
                           std::uint32_t& type, std::uint32_t& family, std::uint32_t& model, std::uint32_t& stepping,
                           std::string& name)
{
    simd = 0;
    features = 0;
    coresPerPackage = 1;
    unitsPerCore = 1;
    vendor = 0;
    type = 0;
    family = model = stepping = 0;

    const auto q0 = cpuid(0, 0);
    IA32::CPUID::Standard::uMaxCall = q0[EAX];
    std::string vendorText;
    appendRegisters(vendorText, q0, {EBX, EDX, ECX});
    if (vendorText == "GenuineIntel") vendor = 1;
    else if (vendorText == "AuthenticAMD") vendor = 2;
    else if (vendorText == "CyrixInstead") vendor = 5;
    else if (vendorText == "GenuineTMx86") vendor = 6;

    // Stays zero when leaf 1 is not available, so the later tests on it find no bit set.
    std::array<std::uint32_t, 4> q1{};
    if (q0[EAX] >= 1) {
        q1 = cpuid(1, 0);
        // These are the base fields only, without the extended family and model bits. An EAX of
        // 0x000906EA gives stepping 10, model 14 and family 6.
        stepping = q1[EAX] & 0xF;
        model = (q1[EAX] >> 4) & 0xF;
        family = (q1[EAX] >> 8) & 0xF;
        if (bit(q1[EDX], 23)) simd |= eSIMD_MMX;
        if (bit(q1[EDX], 25)) simd |= eSIMD_SSE;
        if (bit(q1[EDX], 26)) simd |= eSIMD_SSE2;
        if (bit(q1[ECX], 0)) simd |= eSIMD_SSE3;
        if (bit(q1[ECX], 9)) simd |= eSIMD_SSSE3;
        if (bit(q1[ECX], 19)) simd |= eSIMD_SSE41;
        if (bit(q1[ECX], 20)) simd |= eSIMD_SSE42;
        if (bit(q1[ECX], 28)) simd |= eSIMD_AVX;
        if (bit(q1[ECX], 13)) features |= eFeatureCmpXchg16B;
    }

    const std::uint32_t extMax = cpuid(0x80000000u, 0)[EAX];
    // A processor without extended queries answers with something below the extended range.
    IA32::CPUID::Extended::uMaxCall = extMax >= 0x80000000u ? extMax : 0;
    std::array<std::uint32_t, 4> e1{};
    std::string brand;
    if (extMax > 0x80000000u) {
        e1 = cpuid(0x80000001u, 0);
        if (bit(e1[EDX], 29)) features |= eFeatureLongMode;
        if (bit(e1[EDX], 20)) features |= eFeatureNoExecute;
        // The brand text spans three leaves of 16 bytes; the second limit stops at the last leaf
        // the processor reports.
        for (std::uint32_t leaf = 0x80000002u; leaf <= 0x80000004u && leaf <= extMax; ++leaf)
            appendRegisters(brand, cpuid(leaf, 0), {EAX, EBX, ECX, EDX});
    }

    if (vendor == 1) {
        if (family == 15) type = 2;
        else if (family == 6) type = model < 13 ? 1 : 3;
        // Bit 28 says that the logical processor count in EBX is valid. With a count of 16 and a
        // core field of 7 in leaf 4, there are 8 cores with 2 units each.
        if (bit(q1[EDX], 28)) {
            const std::uint32_t logical = (q1[EBX] >> 16) & 0xFF;
            if (q0[EAX] >= 4) {
                coresPerPackage = ((cpuid(4, 0)[EAX] >> 26) & 0x3F) + 1;
                if (coresPerPackage >= 2) features |= eFeatureMultiCore;
            }
            unitsPerCore = logical / coresPerPackage;
            if (unitsPerCore > 1) features |= eFeatureMultiThreadedCores;
        }
    } else if (vendor == 2) {
        if (family == 6) type = 4;
        else if (family == 15) type = 5;
        if (bit(e1[ECX], 6)) simd |= eSIMD_SSE4a;
        if (bit(e1[EDX], 30)) simd |= eSIMD_3DNowExt;
        if (extMax >= 0x80000008u) {
            const std::uint32_t ecx = cpuid(0x80000008u, 0)[ECX];
            const std::uint32_t shift = (ecx >> 12) & 0xF;
            // A nonzero shift gives the core count as a power of two, so 4 means 16. Otherwise the
            // low byte holds the count less one, so 7 means 8. Either way the result is at least
            // 1, which callers may divide by.
            coresPerPackage = shift != 0 ? (1u << shift) : (ecx & 0xFF) + 1;
            if (coresPerPackage != 1) features |= eFeatureMultiCore;
        }
    }

    // The brand string is zero-padded to 48 bytes and some processors right-align it.
    brand.resize(std::strlen(brand.c_str()));
    const std::size_t first = brand.find_first_not_of(' ');
    // An empty or all-blank brand has no first character to start from and gets the placeholder.
    name = first == std::string::npos ? std::string("<Unkown>") : brand.substr(first);
}

void IA32::getCPUCaps(std::uint32_t& simd, std::uint32_t& features, std::uint32_t& coresPerPackage,
                      std::uint32_t& unitsPerCore, std::uint32_t& vendor, std::uint32_t& type, std::uint32_t& family,
                      std::uint32_t& model, std::uint32_t& stepping, std::string& name)
{
    DETAIL::decodeCPUCaps(hardwareCpuid, simd, features, coresPerPackage, unitsPerCore, vendor, type, family, model,
                          stepping, name);
}

} // namespace OV::GP
