// Undo history of a zone's destructive sample edits.
#include "Engine/Samples/BZoneSampleUndo.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include <algorithm>

BZone* BZoneSampleUndo::zone() const noexcept
{
    BProgram* program = m_engine != nullptr ? m_engine->GetProgram(m_programIdx) : nullptr;
    return program != nullptr ? program->GetZone(m_zoneIdx) : nullptr;
}

void BZoneSampleUndo::AddEntry(std::int16_t kind, int position1, int change1, int position2, int change2)
{
    ++m_currentIdx;
    if (static_cast<std::size_t>(m_currentIdx) < m_entries.size())
        m_entries.resize(static_cast<std::size_t>(m_currentIdx));
    const BZone* z = zone();
    if (z == nullptr || z->GetSample() == nullptr) {
        // Nothing recorded: the index must not point past the list, or an undo would read there.
        m_currentIdx = Count() - 1;
        return;
    }
    auto entry = std::make_unique<Entry>();
    entry->fileName = z->GetSample()->fileName;
    entry->kind = kind;
    entry->first = {position1, change1};
    entry->second = {position2, change2};
    m_entries.push_back(std::move(entry));
}

void BZoneSampleUndo::Move(int delta)
{
    BZone* z = zone();
    if (m_entries.empty() || z == nullptr || z->GetSample() == nullptr)
        return;
    const int last = Count() - 1;
    const int current = std::clamp(static_cast<int>(m_currentIdx), 0, last);
    const int target = std::clamp(current + delta, 0, last);

    const BFileName previous = z->GetSample()->fileName;
    const BFileName previousSource = z->GetSample()->editSourceName;
    const int savedStart = z->sampleStart;
    if (m_engine->IO_ExchangeSample(m_programIdx, m_zoneIdx, m_entries[static_cast<std::size_t>(target)]->fileName,
                                    true, false) != 0) {
        m_engine->IO_ExchangeSample(m_programIdx, m_zoneIdx, previous, true, false);
        return;
    }
    // Each edit is undone by its opposite, the later one first; redoing replays the entries in
    // the order of the history, an entry's second edit before its first in both directions.
    auto adapt = [z](const Entry& entry, int sign) {
        z->AfterEditAdaptLoopsAndMarkers(entry.second.position, sign * entry.second.change);
        z->AfterEditAdaptLoopsAndMarkers(entry.first.position, sign * entry.first.change);
    };
    if (target < current)
        for (int i = current; i > target; --i)
            adapt(*m_entries[static_cast<std::size_t>(i)], -1);
    else
        for (int i = current + 1; i <= target; ++i)
            adapt(*m_entries[static_cast<std::size_t>(i)], 1);
    // The edits were adapted against the file that is already in place: pull anything they left
    // outside it back in.
    z->VerifyLoopsAndMarkers(-1);

    if (BSample* sample = z->GetSample(); sample != nullptr) {
        if (sample->IsStreamedFromDisk() && z->sampleStart != savedStart) {
            BEngine::AutoSuspend suspend(m_engine, BEngine::AutoSuspend::SlotForProgram(m_programIdx));
            m_engine->IO_ReloadStreamingSamples(sample->fileName, m_programIdx);
        }
        sample->editSourceName = previousSource.IsEmpty() ? previous.GetFileNameWithoutPath()
                                                          : previousSource.GetFileNameWithoutPath();
        sample->flags |= BSample::kFlagEditedCopy;
        sample->modified = true;
    }
    m_engine->ClearWaveFormCache();
    m_currentIdx = target;
}

BString BZoneSampleUndo::GetEntryDescription(int index) const
{
    static constexpr const char* kNames[] = {"cut",      "paste",       "duplicate",  "crop",
                                             "delete",   "fade-in",     "fade-out",   "silence",
                                             "normalize", "dc removal", "reverse"};
    const Entry* entry = index >= 1 ? Get(index) : nullptr;
    if (entry == nullptr || entry->kind < kCut || entry->kind > kReverse)
        return BString("<error>");
    return BString(kNames[entry->kind - kCut]);
}
