#pragma once
// Records above their reader's ceiling. A reader that meets one returns false through this, which
// writes "<source>: <message>" to the diagnostic output the first time each message comes up, so a
// damaged resource read in a loop does not flood the log. Main thread only.

namespace OV::QGL::DETAIL {

// Always false, for `return rejectRecordVersion(...)`.
bool rejectRecordVersion(const char* source, const char* message);
// How many distinct messages were reported so far (tests).
unsigned reportedRecordVersionCount();

} // namespace OV::QGL::DETAIL
