// The "BGLoading" thread's life and the loading queue's list operations.
#include "Engine/Samples/BBackgroundLoader.h"

#include "Engine/Samples/BSamplePool.h"

#include <algorithm>
#include <vector>

// Starts and ends the loading thread and keeps the queue it works through, a doubly linked list
// whose links sit in the pool items themselves. Each item's linked flag records membership, so
// queueing an item twice or removing an absent one changes nothing. The list operations take no
// lock; the loader's passes call them while holding the pool lock for writing.
BBackgroundLoader BBackgroundLoader::bglStreamEngine;

bool BBackgroundLoader::init()
{
    if (!triggerBGL.isCreated() && !triggerBGL.create())
        return false;
    // Cleared before the thread starts, because run() returns at its first wake-up if an earlier
    // stop left the count raised.
    bglStopRequest.store(0, std::memory_order_release);
    if (!bglStreamEngine.handle().hasThread())
        bglStreamEngine.start("BGLoading");
    return true;
}

void BBackgroundLoader::stop()
{
    // Raised before the signal, since run() looks at the count only after its wait returns.
    bglStopRequest.fetch_add(1, std::memory_order_acq_rel);
    triggerBGL.signal();
    if (bglStreamEngine.handle().hasThread()) {
        bglStreamEngine.waitTermination();
        bglStreamEngine.close();
    }
    // Only after the thread has ended, as run() waits on this trigger.
    triggerBGL.destroy();
}

// Orders larger values first, so an item stamped with the current time precedes one at 1000000.
bool BBackgroundLoader::comparePrio(const BSamplePoolItem* a, const BSamplePoolItem* b) noexcept
{
    return b->priority < a->priority;
}

void BSampleLoadingQueue::pushBack(BSamplePoolItem* item) noexcept
{
    BSamplePoolItem::LoadingHook& hook = item->hookSampleLoading;
    if (hook.linked)
        return;
    hook.prev = last;
    hook.next = nullptr;
    hook.linked = true;
    (last != nullptr ? last->hookSampleLoading.next : first) = item;
    last = item;
    ++size;
}

void BSampleLoadingQueue::pushFront(BSamplePoolItem* item) noexcept
{
    BSamplePoolItem::LoadingHook& hook = item->hookSampleLoading;
    if (hook.linked)
        return;
    hook.prev = nullptr;
    hook.next = first;
    hook.linked = true;
    (first != nullptr ? first->hookSampleLoading.prev : last) = item;
    first = item;
    ++size;
}

void BSampleLoadingQueue::remove(BSamplePoolItem* item) noexcept
{
    BSamplePoolItem::LoadingHook& hook = item->hookSampleLoading;
    if (!hook.linked)
        return;
    (hook.prev != nullptr ? hook.prev->hookSampleLoading.next : first) = hook.next;
    (hook.next != nullptr ? hook.next->hookSampleLoading.prev : last) = hook.prev;
    hook = {};
    --size;
}

void BSampleLoadingQueue::sort()
{
    std::vector<BSamplePoolItem*> items;
    items.reserve(static_cast<std::size_t>(size));
    for (BSamplePoolItem* item = first; item != nullptr; item = item->hookSampleLoading.next)
        items.push_back(item);
    // Stable, so samples of equal priority keep the order in which they were queued.
    std::stable_sort(items.begin(), items.end(), BBackgroundLoader::comparePrio);
    first = last = nullptr;
    size = 0;
    for (BSamplePoolItem* item : items) {
        // pushBack skips linked items, so the old hook must be cleared first.
        item->hookSampleLoading = {};
        pushBack(item);
    }
}

void BBackgroundLoader::ForgetItem(BSamplePoolItem* item) noexcept
{
    sampleLoadingQueue.remove(item);
    if (item->loadRequestCount.load(std::memory_order_acquire) == 0)
        return;
    // Still on the needed stack: take the whole stack and put back all but the item. Voices may
    // push meanwhile; they push onto whatever the top is, so nothing of theirs is lost.
    std::vector<BSample*> kept;
    while (BSample* sample = PopSampleRequest())
        if (sample != item)
            kept.push_back(sample);
    // Pushed in reverse to restore the order: A, B, C as popped go back as C, B, A, leaving A on
    // top.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        PushSampleRequest(*it);
    item->loadRequestCount.store(0, std::memory_order_release);
}
