#include "Engine/BKeyboardUI.h"

#include "Core/BPoolMem.h"

#include <new>

BKeyboardUI::~BKeyboardUI()
{
    if (m_keys != nullptr && m_pool != nullptr)
        m_pool->Free(m_keys);
    m_keys = nullptr;
}

bool BKeyboardUI::init(BPoolMem* pool)
{
    if (m_keys != nullptr)
        return true;
    if (pool == nullptr)
        return false;
    void* block = pool->Alloc(sizeof(KeyState) * kNumKeys);
    if (block == nullptr)
        return false;
    m_pool = pool;
    m_keys = new (block) KeyState[kNumKeys];
    return true;
}

BKeyboardUI::KeyState* BKeyboardUI::GetKey(int key) noexcept
{
    return m_keys != nullptr && key >= 0 && key < kNumKeys ? &m_keys[key] : nullptr;
}

const BKeyboardUI::KeyState* BKeyboardUI::GetKey(int key) const noexcept
{
    return m_keys != nullptr && key >= 0 && key < kNumKeys ? &m_keys[key] : nullptr;
}

void BKeyboardUI::Clear() noexcept
{
    if (m_keys == nullptr)
        return;
    for (int k = 0; k < kNumKeys; ++k)
        m_keys[k] = KeyState{};
}
