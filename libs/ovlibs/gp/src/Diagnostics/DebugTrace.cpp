#include "gp/DebugTrace.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace OV::GP {

std::FILE* s_fErr = nullptr;

std::int32_t DebugTrace::s_theMode = DebugTrace::eModeForcedOnly;
std::set<std::string> DebugTrace::s_setDebugTraceGroups;

void fcloseall()
{
    if (s_fErr) {
        std::fclose(s_fErr);
        s_fErr = nullptr;
    }
}

namespace {

// An entry names a group when it is a prefix of the name that ends at the end or at a dot.
bool filterNames(std::string_view name)
{
    for (const std::string& entry : DebugTrace::s_setDebugTraceGroups) {
        if (entry.empty() || entry.size() > name.size())
            continue;
        if (name.compare(0, entry.size(), entry) == 0 && (name.size() == entry.size() || name[entry.size()] == '.'))
            return true;
    }
    return false;
}

} // namespace

bool DebugTrace::isGroupEnabled(const char* group)
{
    if (!group || group[0] == '\0' || group[0] == '+')
        return true;
    std::string_view name(group);
    switch (s_theMode) {
    case eModeFilter:
        if (name.front() == '-')
            name.remove_prefix(1);
        return filterNames(name);
    case eModeAllButOptional:
        if (name.front() != '-')
            return true;
        name.remove_prefix(1);
        return filterNames(name);
    default:
        return false;
    }
}

void DebugTrace::printLine(const char* group, CharSequence<char> text)
{
    if (!isGroupEnabled(group))
        return;
    if (group && (group[0] == '-' || group[0] == '+'))
        ++group;
    std::FILE* out = s_fErr ? s_fErr : stderr;
    const char* data = text.data() ? text.data() : "";
    const std::size_t length = text.data() ? ::strnlen(data, text.size()) : 0;
    const int shown = static_cast<int>(std::min<std::size_t>(length, 0x7FFFFFFF));
    if (group && group[0] != '\0')
        std::fprintf(out, "%s: %.*s\n", group, shown, data);
    else
        std::fprintf(out, "%.*s\n", shown, data);
    if (s_fErr)
        std::fflush(s_fErr);
}

void DebugTrace::clearGroupFilter()
{
    s_setDebugTraceGroups.clear();
}

} // namespace OV::GP
