#pragma once
// OV::AB::MidiEventQueue: the lock-free queue of at most 500 MIDI events between the MIDI
// threads and the audio thread (IndexedPoolQueue: many producers, one consumer, a push into a
// full queue drops the event).

#include "abFramework/Event.h"
#include "abFramework/IndexedPoolQueue.h"

namespace OV::AB {

class MidiEventQueue : public IndexedPoolQueue<MidiEvent, 500> {};

} // namespace OV::AB
