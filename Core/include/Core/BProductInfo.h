#pragma once
// BProductInfo: the constant product record of the program (its name and maker). A compile-time
// constant, readable from any thread. Core code reads it directly; the engine hands the name out
// through BEngine::GetApplicationName.

struct BProductInfo {
    // Zero-terminated texts with static storage duration.
    const char* name;
    const char* maker;
    int variant = 0;                // 1: the variant that loads "qconvert" as conversion library
    bool conversionLibrary = false; // whether the engine loads the foreign-format conversion library
};

inline constexpr BProductInfo kProductInfo{"Tessora", "Orvane", 0, false};
