#pragma once
// What kind of item a file reference names, without its type and creator codes.

#include "platform/CatalogInfo.h"

namespace platform {

// getCatalogInfo with the codes left 0: two or three system calls instead of five, for callers
// that only ask whether the item is a folder, a volume or an alias.
bool getCatalogKind(FileRef const& ref, CatalogInfo& info);

} // namespace platform
