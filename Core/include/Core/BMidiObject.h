#pragma once
// BMidiObject: the MIDI-file buffer of scripts. Each instrument and the multi own one; the owner
// places it in a kBlockSize block of the global pool and gives it the engine's real-time pool,
// from which its event slots, its two sorted indexes (by position, track and id; by id) and its
// free list take their memory. Positions count 960 ticks per quarter.
//
// Threads: the audio thread reads and edits events inside script callbacks, without lock and
// without allocation ([audio] members: slots come from the free list, the indexes have the
// capacity of all slots). Rebuilds (reset, resize, loading a file) run on the main thread or in
// a script's init callback ([control]): they build the new vectors there and publish them in one
// exchange, through the swap runner (a synchronised job between audio blocks) when asked to.
// The export areas are written by the script's statements only.

#include "Core/BString.h"
#include "Core/RTMemAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class BEngine;
class BPoolMem;
namespace OV::GP {
class FileName;
}

struct BMidiObjectItem {
    enum State : std::int32_t { kInUse = 0, kFree = 1, kRemove = 2 };

    std::int32_t state = kFree;
    std::int32_t id = 0;
    std::int32_t marks = 0;
    std::int32_t position = 0; // 960 ticks per quarter
    std::int32_t track = 0;
    std::int32_t channel = 0;
    std::int32_t command = 0;
    std::int32_t byte1 = 0;
    std::int32_t byte2 = 0;
    std::int32_t noteLength = -1; // -1: not a note with a length
    std::int32_t value[4] = {0, 0, 0, 0};

    bool isValid() const noexcept
    {
        return state == kInUse && command >= 128 && command <= 255 && byte1 >= 0 && byte1 <= 127 && byte2 >= 0 &&
               byte2 <= 127 && channel >= 0 && channel <= 15 && track >= 0 && track <= 65535;
    }
    // [audio] [control] The next id of the process; ids start at 1 and are never reused. Atomic:
    // the audio thread inserts events while the main thread loads files into other buffers.
    static std::int32_t nextId() noexcept
    {
        return static_cast<std::int32_t>(s_idcounter.fetch_add(1, std::memory_order_relaxed) + 1);
    }
    static std::atomic<std::uint32_t> s_idcounter;
};

class BMidiObject {
public:
    // The block its owners reserve for it.
    static constexpr std::size_t kBlockSize = 216;
    static constexpr int kMaxSlots = 1000000;
    static constexpr std::size_t kNameSize = 320;
    static constexpr const char* kDefaultAreaName = "Untitled";

    // Event parameters.
    enum Par : int {
        kParValue0 = 0,
        kParValue3 = 3,
        kParChannel = 11,
        kParCommand = 12,
        kParByte1 = 13,
        kParByte2 = 14,
        kParPosition = 21,
        kParTrack = 22,
        kParNoteLength = 24,
        kParId = 25,
        kParMarks = 26,
        kParDelete = 1025,
    };

    // A named part of the buffer to export: positions and tracks, -1 = open. The name lives in
    // the area itself, so that defining an area on the audio thread allocates nothing.
    struct ExportArea {
        char name[kNameSize] = "Untitled";
        std::int32_t start = -1;
        std::int32_t end = -1;
        std::int32_t firstTrack = -1;
        std::int32_t lastTrack = -1;

        void setName(const char* text) noexcept;
    };

    using Items = RT_MEM::Vector<BMidiObjectItem>;
    using Index = RT_MEM::Vector<BMidiObjectItem*>;

    // Publishes a rebuild: runs swap(context) as a synchronised job of the engine between two
    // audio blocks and waits for it. The engine installs it; without one, or without an engine,
    // the swap runs at once.
    using SwapRunner = void (*)(BEngine* engine, void (*swap)(void* context), void* context);
    static void SetSwapRunner(SwapRunner runner) noexcept;

    explicit BMidiObject(BPoolMem* pool);
    ~BMidiObject();
    BMidiObject(const BMidiObject&) = delete;
    BMidiObject& operator=(const BMidiObject&) = delete;

    BPoolMem* GetPool() const noexcept { return m_pool; }

    // ---- [audio] events ----
    // event > 0: an id; 0: the cursor event. 0 for anything missing or unknown.
    int getEventPar(int event, int parameter, int mask) const noexcept;
    void setEventPar(int selector, int parameter, int value, int mode) noexcept;
    // The new id, or 0 when no slot is free.
    int insertEvent(int track, int position, int command, int byte1, int byte2) noexcept;
    void deleteEvent(int index) noexcept;
    void setEventPos(BMidiObjectItem* item, int index, int position) noexcept;
    // Moves the cursor (modes 0 next, 1 first, 2 at or after, 3 previous, 4 last, 5 at or before).
    void moveCursor(int track, int mode, int position) noexcept;
    int getNumTracks() const noexcept;
    int getNumFreeSlots() const noexcept { return static_cast<int>(m_freeList.size()); }
    int getNumEvents() const noexcept { return static_cast<int>(m_positionIndex.size()); }
    int getNumSlots() const noexcept { return static_cast<int>(m_storage.size()); }
    int getCursor() const noexcept { return m_cursor; }
    // The events in use in position order; valid until the next rebuild.
    const Index& positionIndex() const noexcept { return m_positionIndex; }

    // ---- export areas ----
    // [audio] Defines area 0; the id of the first invalid event in it, or 0.
    int defineExportArea(const char* name, int start, int end, int firstTrack, int lastTrack) noexcept;
    int findInvalideMidiEvents(int start, int end, int firstTrack, int lastTrack) const noexcept;
    // [audio] [control] At least one area; new areas are default and come from the pool. A pool
    // without room leaves the areas unchanged.
    void setSizeExportAreas(int count) noexcept;
    // [audio] Area index becomes a copy of area 0.
    void copyExportArea(int index) noexcept;
    int getNumExportAreas() const noexcept { return static_cast<int>(m_areas.size()); }
    const ExportArea* getExportArea(int index) const noexcept;
    BString getFileName(int index) const;

    // ---- [control] rebuilds and files ----
    bool reset(BEngine* engine, bool throughJob);
    bool resizeBuffer(BEngine* engine, int freeSlots, bool throughJob);
    // Modes: 0 replace, 1 merge keeping old events outside the file's range, 2 merge all,
    // 4 replace with note-ons and note-offs as in the file (and name area 0 after the file).
    bool insertMidiFile(BEngine* engine, const OV::GP::FileName& fileName, int trackOffset, int positionOffset,
                        int mode, bool throughJob);
    // With an engine, the area's events are copied in a synchronised job, as callbacks may be
    // editing them; the file is written here.
    bool exportMidiFile(const OV::GP::FileName& fileName, int areaIndex, BEngine* engine = nullptr) const;

    // Helpers on plain vectors of events.
    static int convertToFullNotes(std::vector<BMidiObjectItem>& items);
    static void convertToMidiFileMode(std::vector<BMidiObjectItem>& items);

private:
    struct Vectors;

    BMidiObjectItem* cursorItem() const noexcept;
    BMidiObjectItem* findById(int id) const noexcept;
    int indexOf(const BMidiObjectItem* item) const noexcept;
    void applyPar(BMidiObjectItem* item, int index, int parameter, int value, int mode) noexcept;
    void storePar(BMidiObjectItem* item, int parameter, int value, int mode) noexcept;
    static void publish(BEngine* engine, bool throughJob, void (*swap)(void*), void* context);
    // [audio] After every change of the events in use.
    void countEvents() noexcept { m_inUse.store(static_cast<std::int32_t>(m_positionIndex.size()), std::memory_order_relaxed); }
    // [control] The events in use and the free slots as a rebuild sizes its storage, while the
    // audio thread may be inserting and deleting.
    int eventsInUse() const noexcept { return m_inUse.load(std::memory_order_relaxed); }
    int freeSlotsNow() const noexcept { return std::max(0, static_cast<int>(m_storage.size()) - eventsInUse()); }

    BPoolMem* m_pool = nullptr;
    RT_MEM::Vector<ExportArea> m_areas;
    std::int32_t m_cursor = -1;
    Items m_storage;
    Index m_positionIndex;
    Index m_idIndex;
    Index m_freeList;
    std::atomic<std::int32_t> m_inUse{0};
};

static_assert(sizeof(BMidiObject) <= BMidiObject::kBlockSize, "BMidiObject must fit its pool block");
