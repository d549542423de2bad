#pragma once
// The user's trash in the freedesktop.org trash layout:
// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash) with the trashed items in files/ and one
// "<name>.trashinfo" record per item in info/, which restore tools read. Plain functions, any
// thread; the O_EXCL creation of the record is what reserves a name between concurrent trashers.

#include <string>

namespace platform {

// The trash's files/ folder, created with info/ (mode 0700) when missing; empty when it cannot
// be worked out or created.
std::string trashFilesFolder();

enum class TrashReservation { kReserved, kTaken, kFailed };

// Reserves `name` in the trash by creating info/<name>.trashinfo exclusively, recording the
// item's original absolute path and the current local time. kTaken when a record or an item of
// that name exists; kFailed when the name is not a single path component or the record cannot
// be written.
TrashReservation reserveTrashName(const std::string& name, const std::string& originalPath);

// Takes back a reservation whose move failed.
void releaseTrashName(const std::string& name);

} // namespace platform
