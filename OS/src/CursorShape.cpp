#include "OS/CursorShape.h"

namespace {
bool s_initialized = false;
}

void CursorShape::Initialize() noexcept
{
    s_initialized = true;
}

void CursorShape::UnInitialize() noexcept
{
    s_initialized = false;
}

bool CursorShape::IsInitialized() noexcept
{
    return s_initialized;
}

void* CursorShape::Get(int /*shape*/) noexcept
{
    return nullptr;
}
