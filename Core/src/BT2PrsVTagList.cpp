#include "Core/BT2PrsVTagList.h"

#include "Core/BPrsParse.h"

#include <cstring>

BT2PrsVTagCursor::BT2PrsVTagCursor(const BT2PrsVTagList* list) noexcept : m_list(list) {}

bool BT2PrsVTagCursor::AtEnd() const noexcept
{
    return m_list == nullptr || m_pos >= m_list->tags.size();
}

bool BT2PrsVTagCursor::NextPass() noexcept
{
    if (m_passStart >= 0 && m_passStart == m_consumed && !AtEnd())
        ++m_pos; // the last pass recognised nothing here: skip the unknown tag
    m_passStart = m_consumed;
    m_passEnded = false;
    return !AtEnd();
}

const BT2PrsVTag* BT2PrsVTagCursor::Current() const noexcept
{
    return AtEnd() || m_passEnded ? nullptr : &m_list->tags[m_pos];
}

void BT2PrsVTagCursor::Consume() noexcept
{
    if (AtEnd() || m_passEnded)
        return;
    ++m_pos;
    ++m_consumed;
}

const char* BT2PrsVTagCursor::Take(const char* name) noexcept
{
    const BT2PrsVTag* tag = Current();
    if (tag == nullptr || tag->name == nullptr || name == nullptr || std::strcmp(tag->name, name) != 0)
        return nullptr;
    const char* value = tag->value != nullptr ? tag->value : "";
    Consume();
    return value;
}

bool BT2PrsVTagCursor::TakeEnum(const char* name, std::span<const EnumName> names, std::int32_t& code) noexcept
{
    const BT2PrsVTag* tag = Current();
    if (tag == nullptr || tag->name == nullptr || name == nullptr || std::strcmp(tag->name, name) != 0)
        return false;
    const char* value = tag->value != nullptr ? tag->value : "";
    for (const EnumName& n : names) {
        if (n.name != nullptr && std::strcmp(value, n.name) == 0) {
            code = n.code;
            Consume();
            m_passEnded = true;
            return true;
        }
    }
    return false;
}

bool BT2PrsVTagCursor::TakeVersion(std::uint16_t& version) noexcept
{
    const char* value = Take("version");
    if (value == nullptr)
        return false;
    if (const char* again = Take("version"))
        value = again;
    BPrsParse::Version(value, version);
    return true;
}
