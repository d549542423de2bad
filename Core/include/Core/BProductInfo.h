#pragma once
// BProductInfo: the constant product record of the program (its name and maker). A compile-time
// constant, readable from any thread. Core code reads it directly; the engine hands the name out
// through BEngine::GetApplicationName.

struct BProductInfo {
    // Zero-terminated texts with static storage duration.
    const char* name;
    const char* maker;
};

inline constexpr BProductInfo kProductInfo{"Tessora", "Orvane"};
