/*
 * Keeps an editable buffer of MIDI events and exchanges it with MIDI files. Events sit in a vector
 * of slots; two indexes, by position and by id, point to the slots in use and a free list to the
 * rest, so inserting and deleting move pointers and need no allocation. Resets, resizes and file
 * loads prepare a second set of vectors and swap it in through publish. The cursor is a place in
 * the position index, so edits of that order adjust it. Exports copy one area's events first and
 * build the file from the copy.
 */
#include "Core/BMidiObject.h"

#include "Core/BMidiFile.h"
#include "Core/BPoolMem.h"

#include "gp/FileName.h"
#include "gp/StringUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

std::atomic<std::uint32_t> BMidiObjectItem::s_idcounter{0};

namespace {

// While this is null, publish runs each swap directly on the calling thread.
std::atomic<BMidiObject::SwapRunner> g_swapRunner{nullptr};

// The highest track that getNumTracks counts and insertMidiFile loads; findInvalideMidiEvents also
// uses it for an open upper limit.
constexpr int kMaxTrack = 65535;

// Position order: position, then track, then id.
bool before(const BMidiObjectItem* a, const BMidiObjectItem* b) noexcept
{
    if (a->position != b->position)
        return a->position < b->position;
    if (a->track != b->track)
        return a->track < b->track;
    // The id settles the last tie, which makes the order strict: indexOf can find one exact item
    // among events that share position and track.
    return a->id < b->id;
}

bool byId(const BMidiObjectItem* a, const BMidiObjectItem* b) noexcept
{
    return a->id < b->id;
}

// A negative bound means no limit, so only two real bounds are swapped: 960 and 480 become 480 and
// 960, while 960 and -1 stay as "from 960 on".
void ascending(int& low, int& high) noexcept
{
    if (low >= 0 && high >= 0 && high < low)
        std::swap(low, high);
}

// The first index whose event's position is at least `position`.
std::size_t firstAtOrAfter(const BMidiObject::Index& index, int position) noexcept
{
    return static_cast<std::size_t>(
        std::lower_bound(index.begin(), index.end(), position,
                         [](const BMidiObjectItem* item, int p) { return item->position < p; }) -
        index.begin());
}

} // namespace

// A null text gives an empty name, and a longer one is cut to kNameSize - 1 bytes. memmove allows
// the text to lie inside the name itself.
void BMidiObject::ExportArea::setName(const char* text) noexcept
{
    const std::size_t n = text != nullptr ? std::min(std::strlen(text), kNameSize - 1) : 0;
    if (n > 0)
        std::memmove(name, text, n);
    name[n] = '\0';
}

// The four vectors of a rebuild, on the buffer's pool.
struct BMidiObject::Vectors {
    explicit Vectors(BPoolMem* pool)
        : storage(RT_MEM::Allocator<BMidiObjectItem>(pool)), positionIndex(RT_MEM::Allocator<BMidiObjectItem*>(pool)),
          idIndex(RT_MEM::Allocator<BMidiObjectItem*>(pool)), freeList(RT_MEM::Allocator<BMidiObjectItem*>(pool))
    {
    }
    // Fresh slots with indexes and a free list of that capacity, so that nothing on the audio
    // thread ever grows them.
    void allocate(std::size_t slots)
    {
        // The storage gets its final size here. It must not be resized once indexed, because the
        // indexes and the free list hold pointers to its elements.
        storage.assign(slots, BMidiObjectItem{});
        positionIndex.reserve(slots);
        idIndex.reserve(slots);
        freeList.reserve(slots);
    }
    // The slots from `used` on become the free list, the lowest handed out first (from the back).
    void fillFreeList(std::size_t used) noexcept
    {
        freeList.clear();
        // With 4 slots and 1 used, the list becomes slots 3, 2, 1, and taking from the back hands
        // out slot 1 first.
        for (std::size_t i = storage.size(); i > used; --i)
            freeList.push_back(&storage[i - 1]);
    }
    // Indexes over the first `used` slots.
    void index(std::size_t used) noexcept
    {
        // The push_backs stay within the capacity reserved by allocate as long as `used` does not
        // exceed the number of slots; this function is noexcept, so a failing growth would end the
        // program.
        positionIndex.clear();
        idIndex.clear();
        for (std::size_t i = 0; i < used; ++i) {
            positionIndex.push_back(&storage[i]);
            idIndex.push_back(&storage[i]);
        }
        std::sort(positionIndex.begin(), positionIndex.end(), before);
        std::sort(idIndex.begin(), idIndex.end(), byId);
        fillFreeList(used);
    }
    // Swapping vectors trades their buffers and leaves the elements where they are, so the
    // pointers stay valid as long as all four go together. Both sides use the same pool, which the
    // swap relies on. The old content ends up in this object and is freed with it, after the swap
    // and outside it.
    void exchange(BMidiObject& object) noexcept
    {
        object.m_storage.swap(storage);
        object.m_positionIndex.swap(positionIndex);
        object.m_idIndex.swap(idIndex);
        object.m_freeList.swap(freeList);
        object.countEvents();
    }

    Items storage;
    Index positionIndex;
    Index idIndex;
    Index freeList;
};

void BMidiObject::SetSwapRunner(SwapRunner runner) noexcept
{
    g_swapRunner.store(runner, std::memory_order_release);
}

BMidiObject::BMidiObject(BPoolMem* pool)
    : m_pool(pool), m_areas(RT_MEM::Allocator<ExportArea>(pool)), m_storage(RT_MEM::Allocator<BMidiObjectItem>(pool)),
      m_positionIndex(RT_MEM::Allocator<BMidiObjectItem*>(pool)), m_idIndex(RT_MEM::Allocator<BMidiObjectItem*>(pool)),
      m_freeList(RT_MEM::Allocator<BMidiObjectItem*>(pool))
{
    // Area 0 is the one defineExportArea fills and copyExportArea copies from, so the list starts
    // with it.
    m_areas.emplace_back();
}

BMidiObject::~BMidiObject() = default;

// ---- events ------------------------------------------------------------------------------------

BMidiObjectItem* BMidiObject::cursorItem() const noexcept
{
    // Swapping in other vectors does not touch the cursor, which may then lie past the new end;
    // the range is therefore checked at each use.
    if (m_cursor < 0 || static_cast<std::size_t>(m_cursor) >= m_positionIndex.size())
        return nullptr;
    return m_positionIndex[static_cast<std::size_t>(m_cursor)];
}

BMidiObjectItem* BMidiObject::findById(int id) const noexcept
{
    const auto it = std::lower_bound(m_idIndex.begin(), m_idIndex.end(), id,
                                     [](const BMidiObjectItem* item, int wanted) { return item->id < wanted; });
    return it != m_idIndex.end() && (*it)->id == id ? *it : nullptr;
}

// Searches by position, track and id, so the item must still hold the values it was sorted under.
// After a change to one of them the index has to be sorted again before this can find it. Returns
// -1 if the item is not there.
int BMidiObject::indexOf(const BMidiObjectItem* item) const noexcept
{
    const auto it = std::lower_bound(m_positionIndex.begin(), m_positionIndex.end(), item, before);
    return it != m_positionIndex.end() && *it == item ? static_cast<int>(it - m_positionIndex.begin()) : -1;
}

// A positive event is an id, 0 means the event at the cursor, and a negative one finds nothing. A
// missing event reads as 0, just like an unknown parameter, so the result alone does not tell them
// apart from a stored 0.
int BMidiObject::getEventPar(int event, int parameter, int mask) const noexcept
{
    const BMidiObjectItem* item = event > 0 ? findById(event) : event == 0 ? cursorItem() : nullptr;
    if (item == nullptr)
        return 0;
    switch (parameter) {
    case 0:
    case 1:
    case 2:
    case 3: return item->value[parameter];
    case kParChannel: return item->channel;
    case kParCommand: return item->command;
    case kParByte1: return item->byte1;
    case kParByte2: return item->byte2;
    case kParPosition: return item->position;
    case kParTrack: return item->track;
    case kParNoteLength: return item->noteLength;
    case kParId: return item->id;
    // Answers 1 if at least one requested bit is set, within the low 16: marks 0x0006 with mask
    // 0x0004 give 1, with mask 0x0001 they give 0.
    case kParMarks: return (item->marks & mask & 0xFFFF) != 0 ? 1 : 0;
    default: return 0;
    }
}

// Stores without any index upkeep. Its callers handle deletion, position and track themselves
// before they get here, because those change the indexes.
void BMidiObject::storePar(BMidiObjectItem* item, int parameter, int value, int mode) noexcept
{
    switch (parameter) {
    case 0:
    case 1:
    case 2:
    case 3: item->value[parameter] = value; break;
    case kParChannel: item->channel = value; break;
    case kParCommand: item->command = value; break;
    case kParByte1: item->byte1 = value; break;
    case kParByte2: item->byte2 = value; break;
    case kParTrack: item->track = value; break;
    case kParNoteLength: item->noteLength = value; break;
    case kParMarks:
        // Mode 1 sets the given marks, mode 0 clears them.
        if (mode == 1)
            item->marks |= value & 0xFFFF;
        else if (mode == 0)
            item->marks &= ~(value & 0xFFFF);
        break;
    default: break;
    }
}

void BMidiObject::applyPar(BMidiObjectItem* item, int index, int parameter, int value, int mode) noexcept
{
    if (parameter == kParDelete)
        deleteEvent(index);
    else if (parameter == kParPosition)
        setEventPos(item, index, value);
    else if (parameter == kParTrack) {
        // The track is part of the position order: the event moves within its position.
        if (item->track == value)
            return;
        const int cursorWasHere = m_cursor == index;
        // The cursor is only an index and means another event after the sort, so the event itself
        // is remembered and looked up again.
        BMidiObjectItem* const cursorEvent = cursorItem();
        item->track = value;
        std::sort(m_positionIndex.begin(), m_positionIndex.end(), before);
        if (cursorWasHere || cursorEvent != nullptr)
            m_cursor = indexOf(cursorWasHere ? item : cursorEvent);
    } else
        storePar(item, parameter, value, mode);
}

// From 0 up the selector names one event, as in getEventPar. A negative selector addresses a
// group, and every event that matches gets the value.
void BMidiObject::setEventPar(int selector, int parameter, int value, int mode) noexcept
{
    if (selector >= 0) {
        BMidiObjectItem* item = selector > 0 ? findById(selector) : cursorItem();
        if (item == nullptr)
            return;
        const int index = selector > 0 ? indexOf(item) : m_cursor;
        if (index >= 0)
            applyPar(item, index, parameter, value, mode);
        return;
    }

    // -1 matches every event and -2 to -65535 match tracks 0 to 65533. Below that the low 16 bits
    // are a set of marks: 0x80000004 selects the events that carry mark 0x0004.
    auto matches = [selector](const BMidiObjectItem* item) noexcept {
        if (selector == -1)
            return true;
        if (selector >= -65535)
            return item->track == -selector - 2;
        return (item->marks & selector & 0xFFFF) != 0;
    };

    if (parameter == kParDelete) {
        // One pass: the survivors close ranks, the deleted slots go back to the free list. The
        // cursor ends where deleting them one by one from the end would leave it.
        std::size_t kept = 0;
        // The full size stands for "nothing deleted"; in that case the cursor and both indexes
        // stay as they are.
        std::size_t lowestDeleted = m_positionIndex.size();
        for (std::size_t i = 0; i < m_positionIndex.size(); ++i) {
            BMidiObjectItem* item = m_positionIndex[i];
            if (matches(item)) {
                // Set before the id index is filtered below, which tells the deleted events by
                // this state.
                item->state = BMidiObjectItem::kFree;
                m_freeList.push_back(item);
                lowestDeleted = std::min(lowestDeleted, i);
            } else {
                m_positionIndex[kept++] = item;
            }
        }
        if (lowestDeleted == m_positionIndex.size())
            return;
        m_positionIndex.resize(kept);
        std::erase_if(m_idIndex, [](const BMidiObjectItem* item) { return item->state != BMidiObjectItem::kInUse; });
        // Deleting indexes 2 and 4 of 6 events leaves 4 and puts the cursor at 2. Deleting 4 and 5
        // leaves it on the last survivor, 3, and deleting all gives -1.
        m_cursor = lowestDeleted < kept ? static_cast<int>(lowestDeleted) : static_cast<int>(kept) - 1;
        countEvents();
        return;
    }
    if (parameter == kParPosition || parameter == kParTrack) {
        // Every match moves; the order is restored once and the cursor stays on its event.
        BMidiObjectItem* const cursorEvent = cursorItem();
        bool moved = false;
        // While the fields change, the index is out of order, so nothing may search it before the
        // sort below.
        for (BMidiObjectItem* item : m_positionIndex) {
            if (!matches(item))
                continue;
            int& field = parameter == kParPosition ? item->position : item->track;
            moved = moved || field != value;
            field = value;
        }
        // If each match already had the value, the order still holds and the sort is skipped.
        if (!moved)
            return;
        std::sort(m_positionIndex.begin(), m_positionIndex.end(), before);
        if (cursorEvent != nullptr)
            m_cursor = indexOf(cursorEvent);
        return;
    }
    for (std::size_t i = m_positionIndex.size(); i > 0; --i) {
        BMidiObjectItem* item = m_positionIndex[i - 1];
        if (matches(item))
            storePar(item, parameter, value, mode);
    }
}

// Takes a slot from the free list and returns the id of the new event, or 0 when no slot is free;
// the buffer never grows here. The new event becomes the cursor event, and a negative track is
// stored as 0.
int BMidiObject::insertEvent(int track, int position, int command, int byte1, int byte2) noexcept
{
    if (m_freeList.empty())
        return 0;
    BMidiObjectItem* item = m_freeList.back();
    m_freeList.pop_back();
    *item = BMidiObjectItem{};
    item->id = BMidiObjectItem::nextId();
    item->position = position;
    item->track = track < 0 ? 0 : track;
    item->command = command;
    item->byte1 = byte1;
    item->byte2 = byte2;
    item->state = BMidiObjectItem::kInUse;
    // Behind every event of the same position and track: its id is the highest.
    const auto at = std::upper_bound(m_positionIndex.begin(), m_positionIndex.end(), item, before);
    const auto index = at - m_positionIndex.begin();
    // Both indexes were reserved for as many entries as there are slots, so neither insertion has
    // to reallocate.
    m_positionIndex.insert(at, item);
    // Appending keeps this index sorted because the new id is the highest; findById depends on
    // that order.
    m_idIndex.push_back(item);
    m_cursor = static_cast<int>(index);
    countEvents();
    return item->id;
}

void BMidiObject::deleteEvent(int index) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_positionIndex.size())
        return;
    BMidiObjectItem* item = m_positionIndex[static_cast<std::size_t>(index)];
    m_positionIndex.erase(m_positionIndex.begin() + index);
    // The event must leave both indexes before its slot is handed out again, or its old id would
    // lead to the slot's next event.
    const auto it = std::lower_bound(m_idIndex.begin(), m_idIndex.end(), item, byId);
    if (it != m_idIndex.end() && *it == item)
        m_idIndex.erase(it);
    item->state = BMidiObjectItem::kFree;
    m_freeList.push_back(item);
    // The cursor goes to the event that moved into the gap, wherever it was before. Deleting index
    // 4 of 5 puts it on the new last one, 3, and deleting the only event gives -1.
    m_cursor = std::min(index, static_cast<int>(m_positionIndex.size()) - 1);
    countEvents();
}

// Moves a single pointer instead of sorting the whole index. A negative index is looked up from
// the item.
void BMidiObject::setEventPos(BMidiObjectItem* item, int index, int position) noexcept
{
    if (item == nullptr || item->position == position)
        return;
    if (index < 0)
        index = indexOf(item);
    // An index that does not belong to the item is refused before anything changes.
    if (index < 0 || static_cast<std::size_t>(index) >= m_positionIndex.size() ||
        m_positionIndex[static_cast<std::size_t>(index)] != item)
        return;
    // Taken out before its position changes, so that the binary search below runs over entries
    // that are still in order.
    m_positionIndex.erase(m_positionIndex.begin() + index);
    item->position = position;
    const auto at = std::lower_bound(m_positionIndex.begin(), m_positionIndex.end(), item, before);
    const int k = static_cast<int>(at - m_positionIndex.begin());
    m_positionIndex.insert(at, item);
    if (m_cursor == index) {
        m_cursor = k;
    } else if (m_cursor >= 0) {
        // First the cursor's place with the item removed, then with it inserted at k. With the
        // cursor at 5, moving index 2 to 7 gives 4; moving it to 0 gives 4 and then 5 again. The
        // cursor stays on its event either way.
        int c = m_cursor > index ? m_cursor - 1 : m_cursor;
        m_cursor = c >= k ? c + 1 : c;
    }
}

// Track -1 accepts any track, and a lower one clears the cursor. A search that finds nothing also
// leaves the cursor at -1, while an unknown mode changes nothing.
void BMidiObject::moveCursor(int track, int mode, int position) noexcept
{
    if (track < -1) {
        m_cursor = -1;
        return;
    }
    const int n = static_cast<int>(m_positionIndex.size());
    auto matches = [&](int i) { return track == -1 || m_positionIndex[static_cast<std::size_t>(i)]->track == track; };
    auto forward = [&](int from) {
        for (int i = std::max(from, 0); i < n; ++i)
            if (matches(i))
                return i;
        return -1;
    };
    auto backward = [&](int from) {
        for (int i = std::min(from, n - 1); i >= 0; --i)
            if (matches(i))
                return i;
        return -1;
    };
    switch (mode) {
    // Without a cursor there is no next event. Unchecked, -1 + 1 would start the search at the
    // first one.
    case 0: m_cursor = m_cursor < 0 ? -1 : forward(m_cursor + 1); break;
    case 1: m_cursor = forward(0); break;
    case 2: m_cursor = forward(static_cast<int>(firstAtOrAfter(m_positionIndex, position))); break;
    case 3: m_cursor = m_cursor < 0 ? -1 : backward(m_cursor - 1); break;
    case 4: m_cursor = backward(n - 1); break;
    case 5: {
        // The last event at or before the position: with events at 0, 480, 480 and 960 and
        // position 480, the bound is 3 and the backward search starts at 2, the later of the two
        // at 480.
        const auto after = std::upper_bound(m_positionIndex.begin(), m_positionIndex.end(), position,
                                            [](int p, const BMidiObjectItem* item) { return p < item->position; });
        m_cursor = backward(static_cast<int>(after - m_positionIndex.begin()) - 1);
        break;
    }
    default: break;
    }
}

// The highest track in use plus one, not the number of different tracks: events on tracks 0 and 5
// give 6, and an empty buffer gives 0.
int BMidiObject::getNumTracks() const noexcept
{
    int highest = -1;
    for (const BMidiObjectItem* item : m_positionIndex)
        if (item->track <= kMaxTrack)
            highest = std::max(highest, item->track);
    return highest + 1;
}

// ---- export areas ------------------------------------------------------------------------------

int BMidiObject::defineExportArea(const char* name, int start, int end, int firstTrack, int lastTrack) noexcept
{
    if (m_areas.empty())
        return 0;
    ExportArea& area = m_areas.front();
    area.setName(name);
    ascending(start, end);
    ascending(firstTrack, lastTrack);
    // Negative bounds are stored as they are; findInvalideMidiEvents and exportMidiFile read them
    // as no limit. The return value is the id of the area's first invalid event, or 0.
    area.start = start;
    area.end = end;
    area.firstTrack = firstTrack;
    area.lastTrack = lastTrack;
    return findInvalideMidiEvents(start, end, firstTrack, lastTrack);
}

int BMidiObject::findInvalideMidiEvents(int start, int end, int firstTrack, int lastTrack) const noexcept
{
    ascending(start, end);
    ascending(firstTrack, lastTrack);
    if (firstTrack < 0)
        firstTrack = 0;
    if (lastTrack < 0)
        lastTrack = kMaxTrack;
    // The index is sorted by position, so the scan can start with a binary search and stop at the
    // first event past the end. Tracks are not in overall order and have to be checked one by one.
    const std::size_t from = start < 0 ? 0 : firstAtOrAfter(m_positionIndex, start);
    for (std::size_t i = from; i < m_positionIndex.size(); ++i) {
        const BMidiObjectItem* item = m_positionIndex[i];
        if (end >= 0 && item->position > end)
            break;
        if (item->track < firstTrack || item->track > lastTrack)
            continue;
        if (!item->isValid())
            return item->id;
    }
    return 0;
}

void BMidiObject::setSizeExportAreas(int count) noexcept
{
    // Scripts call it from their callbacks: a pool without room keeps the areas as they are
    // rather than unwinding the audio thread.
    const std::size_t n = static_cast<std::size_t>(std::max(count, 1));
    if (n > m_areas.capacity() && m_pool != nullptr) {
        // Asked first, so that the usual refusal throws nothing (a throw allocates).
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(ExportArea))
            return;
        // A trial allocation, given back at once: it only tells whether the pool has room for the
        // reserve below.
        void* room = m_pool->Alloc(n * sizeof(ExportArea));
        if (room == nullptr)
            return;
        m_pool->Free(room);
    }
    // The room found above may be gone again by now, so a throw is still caught. Reserving first
    // puts the allocation ahead of the resize, and a refusal leaves the areas unchanged.
    try {
        m_areas.reserve(n);
        m_areas.resize(n);
    } catch (const std::bad_alloc&) {
    }
}

// Index 0 is the source itself and is ignored, like an index past the end; the list is not
// extended.
void BMidiObject::copyExportArea(int index) noexcept
{
    if (index > 0 && static_cast<std::size_t>(index) < m_areas.size())
        m_areas[static_cast<std::size_t>(index)] = m_areas.front();
}

const BMidiObject::ExportArea* BMidiObject::getExportArea(int index) const noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < m_areas.size() ? &m_areas[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

BString BMidiObject::getFileName(int index) const
{
    const ExportArea* area = getExportArea(index);
    return area != nullptr ? BString(area->name) : BString();
}

// ---- rebuilds ----------------------------------------------------------------------------------

void BMidiObject::publish(BEngine* engine, bool throughJob, void (*swap)(void*), void* context)
{
    // The acquire pairs with the release in SetSwapRunner. The callers in this file pass a job on
    // their own stack as the context, so a runner must have finished the swap before it returns.
    const SwapRunner runner = g_swapRunner.load(std::memory_order_acquire);
    if (throughJob && engine != nullptr && runner != nullptr)
        runner(engine, swap, context);
    else
        swap(context);
}

// The fresh vectors are never allocated, so the buffer ends with no slots at all, and insertEvent
// returns 0 until a later rebuild provides some.
bool BMidiObject::reset(BEngine* engine, bool throughJob)
{
    struct Job {
        BMidiObject* self;
        Vectors fresh;
    } job{this, Vectors(m_pool)};
    try {
        if (m_areas.empty())
            m_areas.emplace_back();
    } catch (const std::bad_alloc&) {
        // Without an area the buffer still empties; the next definition finds none.
    }
    publish(engine, throughJob, [](void* context) {
        auto* j = static_cast<Job*>(context);
        // The old vectors move into the job and are freed when reset returns, not during the swap.
        j->fresh.exchange(*j->self);
        // With the swap, so that a callback defining or copying areas never sees them go. Shrinking
        // frees nothing: the areas keep their storage.
        RT_MEM::Vector<ExportArea>& areas = j->self->m_areas;
        if (areas.size() > 1)
            areas.erase(areas.begin() + 1, areas.end());
        if (!areas.empty())
            areas.front().setName(kDefaultAreaName);
    }, &job);
    return true;
}

bool BMidiObject::resizeBuffer(BEngine* engine, int freeSlots, bool throughJob)
{
    if (freeSlots < 0)
        return false;
    // freeSlots comes on top of the events in use: 100 events and 50 free slots make 150, capped
    // at kMaxSlots. The sum is taken in 64 bits so that it cannot overflow.
    const std::size_t slots =
        static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t{eventsInUse()} + freeSlots, kMaxSlots));
    struct Job {
        BMidiObject* self;
        Vectors fresh;
    } job{this, Vectors(m_pool)};
    try {
        job.fresh.allocate(slots);
    } catch (const std::bad_alloc&) {
        return false;
    }
    publish(engine, throughJob, [](void* context) {
        auto* j = static_cast<Job*>(context);
        BMidiObject& self = *j->self;
        Vectors& fresh = j->fresh;
        // The events as they are now, in position order, as many as fit.
        const std::size_t used = std::min(self.m_positionIndex.size(), fresh.storage.size());
        // Copying in position order also packs the events into the lowest slots, as index()
        // expects. Events inserted since the slots were counted use up part of the requested free
        // ones; if there are too many, those latest in the order are dropped.
        for (std::size_t i = 0; i < used; ++i)
            fresh.storage[i] = *self.m_positionIndex[i];
        fresh.index(used);
        fresh.exchange(self);
    }, &job);
    return true;
}

// Gives each note-on the distance to a later note-off of the same track, channel and key as its
// length, then removes the note-offs. The items of a track must be in time order. Returns how many
// items are left.
int BMidiObject::convertToFullNotes(std::vector<BMidiObjectItem>& items)
{
    std::vector<int> tracks;
    for (const BMidiObjectItem& item : items)
        if (item.isValid())
            tracks.push_back(item.track);
    std::sort(tracks.begin(), tracks.end());
    tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());

    std::vector<BMidiObjectItem*> open(16 * 128);
    for (const int track : tracks) {
        bool overlapping = true;
        bool progress = true;
        // A pass that pairs nothing would be repeated unchanged: it ends the passes too.
        for (std::size_t pass = 0; overlapping && progress && pass < items.size(); ++pass) {
            overlapping = false;
            progress = false;
            std::fill(open.begin(), open.end(), nullptr);
            for (BMidiObjectItem& item : items) {
                if (item.track != track || item.byte1 < 0 || item.byte1 > 127 || item.channel < 0 || item.channel > 15)
                    continue;
                // One entry per channel and key, holding the note-on that still waits for its end:
                // channel 1 with key 60 is entry 188.
                BMidiObjectItem*& entry = open[static_cast<std::size_t>(item.channel * 128 + item.byte1)];
                // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
                const bool noteOn = item.command == 0x90 && item.byte2 > 0;
                if (noteOn) {
                    // A length of 0 or more marks a note that already has its end, usually from an
                    // earlier pass.
                    if (item.noteLength >= 0)
                        continue;
                    if (entry != nullptr) {
                        // A second note-on for a sounding key waits for the next pass. With
                        // note-ons at 0 and 10 and a note-off at 20, the first pass gives the
                        // first note length 20; the second pass opens the other note, and the same
                        // note-off gives it 10.
                        overlapping = true;
                        continue;
                    }
                    entry = &item;
                } else if (item.command == 0x80 || item.command == 0x90) {
                    if (entry != nullptr) {
                        entry->noteLength = item.position - entry->position;
                        entry = nullptr;
                        progress = true;
                    }
                    // Only marked here: later passes go over the same items, and erasing would
                    // shift those the open entries point to.
                    item.state = BMidiObjectItem::kRemove;
                }
            }
        }
    }
    std::erase_if(items, [](const BMidiObjectItem& item) { return item.state == BMidiObjectItem::kRemove; });
    return static_cast<int>(items.size());
}

// The way back from convertToFullNotes: a note at 480 with length 240 becomes a note-on at 480 and
// a note-off at 720. Invalid items are dropped, and the result is in position order.
void BMidiObject::convertToMidiFileMode(std::vector<BMidiObjectItem>& items)
{
    std::vector<BMidiObjectItem> out;
    out.reserve(items.size() * 2);
    for (const BMidiObjectItem& item : items) {
        if (!item.isValid())
            continue;
        BMidiObjectItem copy = item;
        copy.command &= 0xF0;
        out.push_back(copy);
        if (copy.command == 0x90 && copy.noteLength >= 0) {
            // The note-off keeps its note's id. Where one note ends as another begins on the same
            // track, the end comes first if its note has the lower id.
            BMidiObjectItem off = copy;
            off.command = 0x80;
            // Added in 64 bits and capped, since a late position plus a long note can exceed 32
            // bits.
            off.position = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::int64_t{copy.position} + copy.noteLength, std::numeric_limits<std::int32_t>::max()));
            out.push_back(off);
        }
    }
    // Stable: a zero-length note keeps its note-on before its note-off.
    std::stable_sort(out.begin(), out.end(), [](const BMidiObjectItem& a, const BMidiObjectItem& b) { return before(&a, &b); });
    items.swap(out);
}

bool BMidiObject::insertMidiFile(BEngine* engine, const OV::GP::FileName& fileName, int trackOffset,
                                 int positionOffset, int mode, bool throughJob)
{
    // Modes 0 and 4 replace the buffer's events, mode 2 keeps them all as far as they fit, and
    // mode 1 keeps those outside the time span of the file. Mode 4 also leaves note-ons and
    // note-offs unpaired and names area 0 after the file.
    if (mode < 0 || mode > 4 || mode == 3)
        return false;
    if (positionOffset < 0)
        positionOffset = 0;
    BMidiFile file;
    if (!file.read(fileName))
        return false;

    std::vector<BMidiObjectItem> items;
    // Without a single event these start values remain, and mode 1 then finds every old event
    // outside the span and keeps it.
    std::int64_t firstPosition = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastPosition = std::numeric_limits<std::int64_t>::min();
    const auto& tracks = file.getTracks();
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        // A file track that would land outside the buffer's tracks is not loaded.
        const std::int64_t track = static_cast<std::int64_t>(j) + trackOffset;
        if (track < 0 || track > kMaxTrack)
            continue;
        for (const OV::MEDIA::MidiTrackEvent& e : tracks[j]->events) {
            const std::uint8_t status = e.event.status();
            // Beats become ticks rounded to the nearest, in 64 bits so that the check below sees a
            // value too large for the item. Failing in this loop leaves the buffer untouched, as
            // nothing is published yet.
            const std::int64_t position =
                static_cast<std::int64_t>(e.time.beats * BMidiFile::kWriteTicksPerQuarter + 0.5) + positionOffset;
            if (position > std::numeric_limits<std::int32_t>::max())
                return false;
            if (items.size() >= static_cast<std::size_t>(kMaxSlots))
                return false;
            BMidiObjectItem item;
            item.state = BMidiObjectItem::kInUse;
            item.track = static_cast<std::int32_t>(track);
            // Status 0x93 splits into channel 3 and command 0x90. From 0xF0 up the low bits are
            // part of the message type, so the command keeps the whole byte.
            item.channel = status & 0x0F;
            item.command = status >= 0xF0 ? status : (status & 0xF0);
            item.byte1 = e.event.data1() & 0x7F;
            item.byte2 = e.event.data2() & 0x7F;
            item.position = static_cast<std::int32_t>(position);
            // Ids are drawn in file order, so events with the same position and track keep that
            // order in the position index.
            item.id = BMidiObjectItem::nextId();
            items.push_back(item);
            firstPosition = std::min(firstPosition, position);
            lastPosition = std::max(lastPosition, position);
        }
    }
    if (mode != 4)
        convertToFullNotes(items);

    // Modes 1 and 2 may carry over old events, so they get extra room by getNumSlots; the others
    // add only as many slots as are free now.
    const std::int64_t extra = mode == 0 || mode == 4 ? freeSlotsNow() : getNumSlots();
    const std::size_t slots = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(items.size()) + extra, kMaxSlots));

    struct Job {
        BMidiObject* self;
        Vectors fresh;
        std::size_t fileEvents;
        int mode;
        std::int64_t first;
        std::int64_t last;
        std::string areaName;
    } job{this, Vectors(m_pool), items.size(), mode, firstPosition, lastPosition, {}};
    try {
        job.fresh.allocate(slots);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The file's events fill the lowest slots, which the swap relies on when it starts counting
    // from fileEvents.
    std::copy(items.begin(), items.end(), job.fresh.storage.begin());
    if (mode == 4) {
        // Prepared before the swap because building a string can allocate; the swap itself only
        // copies bytes into the area.
        job.areaName = OV::GP::StringUtil::toAscii(fileName.getNameBody());
        if (job.areaName.size() > kNameSize - 1)
            job.areaName.resize(kNameSize - 1);
    }

    publish(engine, throughJob, [](void* context) {
        auto* j = static_cast<Job*>(context);
        BMidiObject& self = *j->self;
        Vectors& fresh = j->fresh;
        std::size_t used = j->fileEvents;
        if (j->mode == 1 || j->mode == 2) {
            for (const BMidiObjectItem& old : self.m_storage) {
                if (used >= fresh.storage.size())
                    break;
                if (old.state != BMidiObjectItem::kInUse)
                    continue;
                if (j->mode == 1) {
                    // A note counts for as long as it sounds, and a negative length counts as 0.
                    // For a file from 960 to 1920, an old note at 480 with length 600 reaches 1080
                    // and is dropped; with length 240 it ends at 720 and stays.
                    const std::int64_t end = std::int64_t{old.position} + std::max(old.noteLength, 0);
                    const bool outside = old.position > j->last || end < j->first;
                    if (!outside)
                        continue;
                }
                fresh.storage[used++] = old;
            }
        }
        fresh.index(used);
        fresh.exchange(self);
        if (j->mode == 4 && !self.m_areas.empty())
            self.m_areas.front().setName(j->areaName.c_str());
    }, &job);
    return true;
}

bool BMidiObject::exportMidiFile(const OV::GP::FileName& fileName, int areaIndex, BEngine* engine) const
{
    // The area and its events are copied between two audio blocks, where no callback edits them;
    // the copy has room for every slot, so taking it allocates nothing there.
    struct Job {
        const BMidiObject* self;
        int areaIndex;
        bool found;
        std::vector<BMidiObjectItem> items;
    } job{this, areaIndex, false, {}};
    try {
        job.items.reserve(m_storage.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    publish(engine, engine != nullptr, [](void* context) {
        auto* j = static_cast<Job*>(context);
        const ExportArea* area = j->self->getExportArea(j->areaIndex);
        if (area == nullptr)
            return;
        j->found = true;
        for (const BMidiObjectItem& item : j->self->m_storage) {
            // Stopping at the capacity keeps the copy from allocating even if the buffer has
            // gained slots since the reserve.
            if (!item.isValid() || j->items.size() == j->items.capacity())
                continue;
            // A note is chosen by its start alone: one that begins inside the area keeps its full
            // length even if it ends beyond it.
            if ((area->start >= 0 && item.position < area->start) || (area->end >= 0 && item.position > area->end) ||
                (area->firstTrack >= 0 && item.track < area->firstTrack) ||
                (area->lastTrack >= 0 && item.track > area->lastTrack))
                continue;
            BMidiObjectItem copy = item;
            // Positions and tracks become relative to the area: with start 960 and first track 2,
            // an event at 1440 on track 3 is exported at 480 on track 1. Open limits shift
            // nothing.
            if (area->start > 0)
                copy.position -= area->start;
            if (area->firstTrack > 0)
                copy.track -= area->firstTrack;
            j->items.push_back(copy);
        }
    }, &job);
    if (!job.found)
        return false;
    std::vector<BMidiObjectItem>& items = job.items;
    convertToMidiFileMode(items);

    // Stays at -1 when the area holds no events; the file then gets no track besides the meta
    // track.
    int highest = -1;
    for (const BMidiObjectItem& item : items)
        highest = std::max(highest, item.track);
    // The header counts the meta track too, in 16 bits.
    if (highest + 2 > 0xFFFF)
        return false;
    BMidiFile file;
    auto& tracks = file.tracks();
    // Unused track numbers get an empty track too, so that an item's track number is also its
    // index in the list.
    for (int t = 0; t <= highest; ++t)
        tracks.push_back(new OV::MEDIA::MidiTrack());
    for (const BMidiObjectItem& item : items) {
        OV::AB::BeatTickTime time;
        time.beat = item.position / BMidiFile::kWriteTicksPerQuarter;
        // The factor is an integer quotient, so the conversion is exact only while
        // kTicksPerQuarter is a multiple of kWriteTicksPerQuarter.
        time.tick = (item.position % BMidiFile::kWriteTicksPerQuarter) *
                    (OV::MEDIA::MidiFile::kTicksPerQuarter / BMidiFile::kWriteTicksPerQuarter);
        // Division rounds towards zero, so a negative position leaves a negative remainder.
        // Borrowing a beat fixes that: position -1 goes from beat 0 with a negative tick to beat
        // -1 with a positive one.
        if (time.tick < 0) {
            time.tick += OV::MEDIA::MidiFile::kTicksPerQuarter;
            --time.beat;
        }
        time.beats = time.beat + time.tick / static_cast<double>(OV::MEDIA::MidiFile::kTicksPerQuarter);
        // Puts back together what insertMidiFile took apart: command 0x90 on channel 3 is status
        // 0x93.
        const int status = item.command >= 0xF0 ? item.command : ((item.command & 0xF0) | (item.channel & 0x0F));
        OV::MEDIA::MidiTrack* track = tracks[static_cast<std::size_t>(item.track)];
        auto at = track->events.end();
        // Searches from the back and stops behind events of equal time, so the order made by
        // convertToMidiFileMode survives, such as the note-on of a zero-length note before its
        // note-off.
        while (at != track->events.begin() && std::prev(at)->time.beats > time.beats)
            --at;
        track->events.insert(at, {time, OV::AB::MidiEvent(OV::AB::Event::midi(
                                            0, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(item.byte1 & 0x7F),
                                            static_cast<std::uint8_t>(item.byte2 & 0x7F)))});
    }
    return file.write(fileName);
}
