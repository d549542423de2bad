#pragma once
// BMissingSamples: the files a patch refers to that are missing or changed on disk, one record
// per referenced file name, ordered by that name. The load's search fills it, the missing-sample
// dialog resolves the records, and the resolutions go back into the read context before the
// bodies are read. A plain value without synchronisation: the engine's set is shared between the
// loading thread and the dialog under BEngine::missingSamplesMutex.

#include "Core/BFileName.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct BMissingSampleResolveInfo {
    enum State : std::uint32_t { kFound = 1, kFoundChanged = 2, kMissing = 3, kSkip = 4 };

    BMissingSampleResolveInfo() = default;
    explicit BMissingSampleResolveInfo(const BFileName& referenced) : referencedFileName(referenced) {}

    // The path as the patch refers to it.
    BFileName referencedFileName;
    // Candidates the dialog offers; empty when the search adds the record.
    std::vector<BFileName> fileNames;
    // Where the file was found; empty while it is missing.
    BFileName resolvedFileName;
    // The time stamp found for the resolved file; not a date-time when unknown.
    boost::posix_time::ptime timeStamp{boost::posix_time::not_a_date_time};
    std::uint32_t state = kMissing;
};

class BMissingSamples {
public:
    // Ordered by the path text, the stored form separating paths of different segment kinds
    // that read alike.
    using Key = std::pair<std::string, std::string>;
    using Records = std::map<Key, BMissingSampleResolveInfo>;

    // Adds the record unless one of its referenced file name is there already (that one stays
    // as it is); true when added.
    bool addMissing(const BMissingSampleResolveInfo& record);
    // The record of a referenced file name; null when there is none.
    BMissingSampleResolveInfo* getMissingInfo(const BFileName& referenced);
    const BMissingSampleResolveInfo* getMissingInfo(const BFileName& referenced) const;

    void clear() noexcept { m_records.clear(); }
    bool empty() const noexcept { return m_records.empty(); }
    std::size_t size() const noexcept { return m_records.size(); }
    // Whether some record has no resolved file name yet.
    bool hasUnresolved() const noexcept;
    // Every record still without a resolved file name is to be skipped (state 4): the user goes
    // on without the rest.
    void skipUnresolved() noexcept;

    // In order; the records may be changed, their referenced file names not.
    Records::iterator begin() noexcept { return m_records.begin(); }
    Records::iterator end() noexcept { return m_records.end(); }
    Records::const_iterator begin() const noexcept { return m_records.begin(); }
    Records::const_iterator end() const noexcept { return m_records.end(); }

    // Whether two time stamps of a file count as equal: their difference (stored minus current,
    // truncated to whole seconds) is within 7 s; for a file inside a container, whose time stamp
    // is the container's, also a shift by whole hours up to 23 h give or take 7 s. A special
    // value on either side is never equal.
    static bool TimeStampsEqual(const boost::posix_time::ptime& stored, const boost::posix_time::ptime& current,
                                bool insideContainer) noexcept;

private:
    static Key KeyOf(const BFileName& name);

    Records m_records;
};
