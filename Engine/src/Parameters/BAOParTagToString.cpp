#include "Engine/Parameters/BAOParTagToString.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Parameters/BParProperties.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace BAO_DETAIL {

bool ParTagToString::strcmpless::operator()(const char* a, const char* b) const noexcept
{
    return std::strcmp(a, b) < 0;
}

namespace {
// "pts_script_switch_4_511" is the longest script-control key: 23 characters and the NUL.
constexpr int kScriptKeySize = 24;
constexpr int kNumScriptKeys = 3 * BParProperties::kScriptSlots * BParProperties::kScriptControlsPerSlot;
} // namespace

ParTagToString::ParTagToString()
    : m_scriptKeys(new char[static_cast<std::size_t>(kNumScriptKeys) * kScriptKeySize])
{
    int count = 0;
    const BParProperties::Row* rows = BParProperties::Rows(count);
    for (int i = 0; i < count; ++i) {
        if (rows[i].key != nullptr)
            addPrimary(rows[i].key, rows[i].tag);
        for (const char* const* alt = rows[i].altKeys; alt != nullptr && *alt != nullptr; ++alt)
            m_alternative.insert_or_assign(*alt, static_cast<BParTag>(rows[i].tag));
    }

    // Script-control keys: the first 256 control indices, then the rest; within a run by index,
    // slot and kind. The order does not change the result.
    char* next = m_scriptKeys.get();
    for (const auto& [from, to] : {std::pair{0, 256}, std::pair{256, BParProperties::kScriptControlsPerSlot}})
        for (int index = from; index < to; ++index)
            for (int slot = 0; slot < BParProperties::kScriptSlots; ++slot)
                for (const BParProperties::ScriptControlKind& kind : BParProperties::kScriptControlKinds) {
                    if (kind.keyKind == nullptr)
                        continue;
                    std::snprintf(next, kScriptKeySize, "pts_script_%s_%d_%d", kind.keyKind, slot, index);
                    addPrimary(next, kind.base + slot * BParProperties::kScriptControlsPerSlot + index);
                    next += kScriptKeySize;
                }
}

ParTagToString::~ParTagToString() = default;

void ParTagToString::addPrimary(const char* key, std::int32_t tag)
{
    m_primary.emplace(key, static_cast<BParTag>(tag)); // the first insertion wins
    if (tag >= 0 && tag < kNumTags)
        m_keys[static_cast<std::size_t>(tag)] = key; // the last store wins
}

BParTag ParTagToString::getParTag(const char* key) const noexcept
{
    if (key == nullptr)
        return parTagNone;
    if (const auto it = m_primary.find(key); it != m_primary.end())
        return it->second;
    if (const auto it = m_alternative.find(key); it != m_alternative.end())
        return it->second;
    return parTagNone;
}

const char* ParTagToString::getStr(std::int32_t tag) const noexcept
{
    if (tag < 0 || tag >= kNumTags)
        return nullptr;
    return m_keys[static_cast<std::size_t>(tag)];
}

} // namespace BAO_DETAIL

BAO_DETAIL::ParTagToString* BAutomationObject::s_pPT2Str = nullptr;

void BAutomationObject::staticInit()
{
    if (s_pPT2Str == nullptr)
        s_pPT2Str = new BAO_DETAIL::ParTagToString();
}

void BAutomationObject::staticDeinit()
{
    delete s_pPT2Str;
    s_pPT2Str = nullptr;
}

const BAO_DETAIL::ParTagToString& BAutomationObject::KeyTable()
{
    if (s_pPT2Str != nullptr)
        return *s_pPT2Str;
    // Tools and tests that convert keys without the application's start-up get a table of
    // their own, built once.
    static const BAO_DETAIL::ParTagToString fallback;
    return fallback;
}
