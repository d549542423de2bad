#pragma once
// BAutoEditSample: one destructive edit of a zone's sample, for the length of one editing
// command (a local object of the command). The constructor loads a working copy of the zone's
// file (first replacing a file that cannot be edited in place by an editable WAV copy); the
// command edits the copy and records what it changed. The destructor writes the copy as a new
// WAV file beside the zone's file, moves the zone's loops and markers across the edits, switches
// the zone to the new file and records it in the zone's undo history. Any failure clears the
// caller's success flag; the zone then keeps its file, loops and markers. Main thread only; the
// audio thread is held off by the suspension of the engine or slot around the exchange.

#include "Engine/Samples/BZoneSampleUndo.h"

#include <cstdint>
#include <memory>

class BEngine;
class BSample;
class BZone;

class BAutoEditSample {
public:
    // [control] programIdx: slot x 128 + instrument. success receives true while editing can
    // go on and false after any failure (null: the object keeps its own flag).
    BAutoEditSample(BEngine* engine, int programIdx, int zoneIdx, bool* success);
    // [control] Completes the edit when the flag is still true.
    ~BAutoEditSample();
    BAutoEditSample(const BAutoEditSample&) = delete;
    BAutoEditSample& operator=(const BAutoEditSample&) = delete;

    // The copy the command edits; null when the constructor failed.
    BSample* GetSample() const noexcept { return m_sample.get(); }
    // The undo entry to record (kind 0: none) and the edits the command made, the second in the
    // frame positions after the first.
    void SetUndo(std::int16_t kind, int position1 = 0, int change1 = 0, int position2 = 0, int change2 = 0) noexcept
    {
        m_undoKind = kind;
        m_first = {position1, change1};
        m_second = {position2, change2};
    }

private:
    BZone* zone() const noexcept;
    void complete(BZone& zone);

    BEngine* m_engine = nullptr;
    std::int32_t m_programIdx = 0;
    std::int32_t m_zoneIdx = 0;
    bool* m_success = nullptr;
    std::unique_ptr<BSample> m_sample;
    std::int16_t m_undoKind = BZoneSampleUndo::kNone;
    BZoneSampleUndo::Edit m_first;
    BZoneSampleUndo::Edit m_second;
    bool m_ownFlag = false;
};
