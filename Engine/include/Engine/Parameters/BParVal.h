#pragma once
// BParVal: one parameter value as the dispatchers exchange it: an 8-byte union of a float, an
// int32, a bool or an unowned text pointer. Which member is valid follows from the representation
// and the tag; the type never checks it. A plain value, copied freely between threads.

#include <cstdint>

class BParVal {
public:
    BParVal() noexcept { m_value.i = 0; }
    explicit BParVal(float f) noexcept { m_value.f = f; }
    explicit BParVal(int i) noexcept { m_value.i = i; }
    explicit BParVal(bool b) noexcept {
        m_value.i = 0;
        m_value.b = b;
    }
    explicit BParVal(char* s) noexcept { m_value.s = s; }

    float GetF() const noexcept { return m_value.f; }
    std::int32_t GetI() const noexcept { return m_value.i; }
    bool GetB() const noexcept { return m_value.b; }
    char* GetS() const noexcept { return m_value.s; }

private:
    union {
        float f;
        std::int32_t i;
        bool b;
        char* s;
    } m_value;
};

static_assert(sizeof(BParVal) == 8);
