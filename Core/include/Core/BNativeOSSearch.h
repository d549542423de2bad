#pragma once
// BNativeOSSearch: asks the operating system's file index for every indexed item with a given
// file name, for the missing-sample search (which checks each result itself). Linux has no such
// index service here, so the search reports itself unavailable and a query yields no results;
// callers take their folder-walking path. Owned by its caller and used by one thread (the
// missing-sample search thread).

#include <vector>

#include "Core/BFileName.h"

class BNativeOSSearch {
public:
    BNativeOSSearch() = default;
    ~BNativeOSSearch() = default;
    BNativeOSSearch(const BNativeOSSearch&) = delete;
    BNativeOSSearch& operator=(const BNativeOSSearch&) = delete;

    // Whether a file index can be asked at all; false on this platform.
    static bool ServiceAvailable();

    // Replaces the results of any previous query by those for name (one file-name segment).
    // Blocks until the index has answered.
    void QuerySingle(const BFileName& name);
    int GetNumResults() const;
    // The path of a result; the empty path for an index out of range.
    BFileName GetResult(int index) const;

private:
    std::vector<BFileName> m_results;
};
