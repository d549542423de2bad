#pragma once
// The stored codes of the effect types: files number effect types differently from BParFX::eType.
// Writing a type without a code (0, 35, 36, anything outside 2..46) stores 0, the empty slot.
// Reading goes through BParFX::TypeOfStoredCode, because codes that are not accepted read as an
// empty slot rather than as an error. Constant tables; any thread.

#include "Engine/Parameters/BParFX.h"
#include "Engine/Serialization/Chunked.h"

template <>
struct SER::EnumCodes<BParFX::eType> {
    static constexpr EnumCode<BParFX::eType> entries[] = {
        {2, static_cast<BParFX::eType>(2)}, {3, static_cast<BParFX::eType>(3)},
        {4, static_cast<BParFX::eType>(4)}, {25, static_cast<BParFX::eType>(5)},
        {5, static_cast<BParFX::eType>(6)}, {6, static_cast<BParFX::eType>(7)},
        {7, static_cast<BParFX::eType>(8)}, {8, static_cast<BParFX::eType>(9)},
        {9, static_cast<BParFX::eType>(10)}, {10, static_cast<BParFX::eType>(11)},
        {11, static_cast<BParFX::eType>(12)}, {21, static_cast<BParFX::eType>(13)},
        {22, static_cast<BParFX::eType>(14)}, {23, static_cast<BParFX::eType>(15)},
        {31, static_cast<BParFX::eType>(16)}, {32, static_cast<BParFX::eType>(17)},
        {33, static_cast<BParFX::eType>(18)}, {34, static_cast<BParFX::eType>(19)},
        {35, static_cast<BParFX::eType>(20)}, {36, static_cast<BParFX::eType>(21)},
        {37, static_cast<BParFX::eType>(22)}, {24, static_cast<BParFX::eType>(23)},
        {26, static_cast<BParFX::eType>(24)}, {27, static_cast<BParFX::eType>(25)},
        {30, static_cast<BParFX::eType>(26)}, {28, static_cast<BParFX::eType>(27)},
        {29, static_cast<BParFX::eType>(28)}, {41, static_cast<BParFX::eType>(29)},
        {42, static_cast<BParFX::eType>(30)}, {43, static_cast<BParFX::eType>(31)},
        {44, static_cast<BParFX::eType>(32)}, {45, static_cast<BParFX::eType>(33)},
        {46, static_cast<BParFX::eType>(34)}, {14, static_cast<BParFX::eType>(37)},
        {15, static_cast<BParFX::eType>(38)}, {16, static_cast<BParFX::eType>(39)},
        {17, static_cast<BParFX::eType>(40)}, {39, static_cast<BParFX::eType>(41)},
        {38, static_cast<BParFX::eType>(42)}, {40, static_cast<BParFX::eType>(43)},
        {18, static_cast<BParFX::eType>(44)}, {19, static_cast<BParFX::eType>(45)},
        {20, static_cast<BParFX::eType>(46)},
    };
    static constexpr std::int32_t writeFallback = 0;
};
