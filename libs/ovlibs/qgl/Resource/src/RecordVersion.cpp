/*
 * Logs each distinct message once and returns false for the reader to pass on; the source is not
 * part of the comparison, so a message repeated by another source stays silent.
 */
#include "RecordVersion.h"

#include <set>
#include <string>

#include "gp/DebugTrace.h"

namespace OV::QGL::DETAIL {

namespace {
std::set<std::string>& reported()
{
    static std::set<std::string> s_reported;
    return s_reported;
}
} // namespace

bool rejectRecordVersion(const char* source, const char* message)
{
    if (reported().insert(message).second) {
        const std::string line = std::string(source) + ": " + message;
        GP::DebugTrace::printLine("+qgl", line);
    }
    return false;
}

unsigned reportedRecordVersionCount()
{
    return static_cast<unsigned>(reported().size());
}

} // namespace OV::QGL::DETAIL
