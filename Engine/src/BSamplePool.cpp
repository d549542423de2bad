/*
 * Shares samples by file name and owns them: AcquireSample finds or creates one and counts a
 * reference, and ReleaseSample deletes it when the last reference goes. The helpers ending in
 * Locked take no lock themselves and rely on the caller holding poolLock. Lookups that change
 * nothing take it for reading.
 */
#include "Engine/BSamplePool.h"

#include "Engine/BSample.h"
#include "Engine/BZone.h"

#include <algorithm>

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

BSamplePool::~BSamplePool() {
    for (BSample* s : m_samples)
        delete s;
}

BSamplePool& BSamplePool::Get() {
    static BSamplePool pool;
    return pool;
}

BSample* BSamplePool::findLocked(const BFileName& name) const {
    for (BSample* s : m_samples)
        if (s->fileName.IsEqual(name))
            return s;
    return nullptr;
}

BSample* BSamplePool::AcquireSample(const BFileName& name) {
    if (name.IsEmpty())
        return nullptr;
    // Lookup and insertion share one write lock; otherwise two threads asking for the same new
    // name could each add a sample.
    Guard guard(poolLock, Guard::Kind::Write);
    BSample* sample = findLocked(name);
    if (sample == nullptr) {
        sample = new BSamplePoolItem(name);
        m_samples.push_back(sample);
    }
    sample->refCount.fetch_add(1, std::memory_order_acq_rel);
    return sample;
}

bool BSamplePool::AddRef(BSample* sample) {
    Guard guard(poolLock, Guard::Kind::Write);
    // Membership is tested by address before the sample is read, so a pointer the pool does not
    // hold is refused without being followed.
    if (sample == nullptr || std::find(m_samples.begin(), m_samples.end(), sample) == m_samples.end())
        return false;
    sample->refCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool BSamplePool::releaseLocked(BSample*& sample) {
    auto it = std::find(m_samples.begin(), m_samples.end(), sample);
    if (sample == nullptr || it == m_samples.end())
        return false;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (sample->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
        m_samples.erase(it);
        delete sample;
    }
    sample = nullptr;
    return true;
}

bool BSamplePool::ReleaseSample(BSample*& sample) {
    Guard guard(poolLock, Guard::Kind::Write);
    return releaseLocked(sample);
}

void BSamplePool::ClearSample(BZone& zone) {
    BSample* sample = zone.GetSample();
    if (sample == nullptr)
        return;
    Guard guard(poolLock, Guard::Kind::Write);
    // Detaching comes before the release, which may delete the sample.
    detachLocked(zone);
    // A sample of another pool (or none) still leaves the zone without a reference.
    releaseLocked(sample);
    zone.SetSampleRef(nullptr);
}

// The result carries no reference, so another thread's release may delete it once the lock is
// gone; AcquireSample is the way to keep one.
BSample* BSamplePool::FindSample(const BFileName& name) const {
    Guard guard(poolLock, Guard::Kind::Read);
    return findLocked(name);
}

int BSamplePool::GetNumSamples() const {
    Guard guard(poolLock, Guard::Kind::Read);
    return static_cast<int>(m_samples.size());
}

bool BSamplePool::Contains(const BSample* sample) const {
    Guard guard(poolLock, Guard::Kind::Read);
    return std::find(m_samples.begin(), m_samples.end(), sample) != m_samples.end();
}

// Deletes the samples whatever their reference counts, so no pointer to one may be used
// afterwards. Swapping the list out leaves the pool empty, and its destructor has nothing to
// delete twice.
void BSamplePool::deInit() {
    BSamplePool& pool = Get();
    std::vector<BSample*> samples;
    {
        Guard guard(pool.poolLock, Guard::Kind::Write);
        samples.swap(pool.m_samples);
    }
    for (BSample* s : samples)
        delete s;
}
