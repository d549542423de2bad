#pragma once
// BSamplePool: the process-wide set of loaded samples, one BSample per file, counted by the
// zones that refer to it. A sample is destroyed when its last reference goes. The pool's
// read-write lock guards the set: lookups share it, changes take it exclusively (waiting until
// readers leave). Control and loading threads only; the audio thread never calls the pool.

#include "Core/BFileName.h"
#include "gp/ReadWriteLock.h"

#include <vector>

class BSample;
class BZone;

class BSamplePool {
public:
    BSamplePool() = default;
    BSamplePool(const BSamplePool&) = delete;
    BSamplePool& operator=(const BSamplePool&) = delete;
    // Destroys every sample still in the pool.
    ~BSamplePool();

    // The process-wide pool.
    static BSamplePool& Get();

    // [control] The sample of a file with one more reference, created (without audio) when the
    // pool has none. Null for an empty name.
    BSample* AcquireSample(const BFileName& name);
    // [control] One more reference to a sample of this pool; false for a sample it does not hold.
    bool AddRef(BSample* sample);
    // [control] Drops one reference and nulls `sample`; the last reference destroys the sample.
    // False (and `sample` unchanged) for a sample this pool does not hold.
    bool ReleaseSample(BSample*& sample);
    // [control] When the zone refers to a sample: detaches it (ReleaseSample) and nulls the zone's
    // reference, under the write lock.
    void ClearSample(BZone& zone);

    // [control] The sample of a file without taking a reference; null when none.
    BSample* FindSample(const BFileName& name) const;
    int GetNumSamples() const;
    bool Contains(const BSample* sample) const;

    // ---- end of the last engine instance ----
    // [main] Destroys every sample still in the process-wide pool, whatever its references: the
    // last engine instance is gone, so nothing plays or shows them any more.
    static void deInit();

private:
    BSample* findLocked(const BFileName& name) const;
    bool releaseLocked(BSample*& sample);

    mutable OV::GP::ReadWriteLock m_lock;
    std::vector<BSample*> m_samples;
};
