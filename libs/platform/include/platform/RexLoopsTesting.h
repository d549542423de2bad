#pragma once
// For tests only: the folder the REX loop library is loaded from instead of the dynamic loader's
// search, so that a test can load a small library of its own. Never used by the product, which
// loads the library by name only. Main thread, while the library is not loaded; empty restores
// the search by name.

#include <string>

namespace platform::rex {

void REXSetLibraryFolderForTesting(const std::string& folder);

} // namespace platform::rex
