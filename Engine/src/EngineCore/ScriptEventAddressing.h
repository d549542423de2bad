#pragma once
// How the script built-ins that change note events and voices pick their targets from an event
// address: -1 is every event and voice of the program; any other negative address is a mask of
// marks in its low 31 bits, matching every record whose mark word shares a bit with it; 0 or a
// positive value is an event id. The walks run over a program's note event list
// (BProgram::heldNotesHead) or voice list (BProgram::firstVoice), both linked through
// programNext; a record may be unlinked by the callback, the next link is read first. [audio]

#include <cstdint>

namespace script_events {

inline constexpr std::int32_t kAllEvents = -1;
inline constexpr std::int32_t kMarkMaskBits = 0x7FFFFFFF;

// A negative address other than -1.
inline constexpr bool IsMarkAddress(std::int32_t address) noexcept
{
    return address < 0 && address != kAllEvents;
}

// The record with this id and mark word is addressed.
inline constexpr bool Matches(std::int32_t address, std::int32_t eventId, std::int32_t marks) noexcept
{
    if (address == kAllEvents)
        return true;
    if (address < 0)
        return (marks & address & kMarkMaskBits) != 0;
    return eventId == address;
}

// Whether a walk over events ends at its first match: only for a single positive id.
enum class Stop : std::uint8_t { AtFirstId, Never };

// [audio] Calls fn(record) for each addressed record of the list starting at head (records with
// eventId, marks and programNext: BNoteEvent, BVoice) and returns how many it called fn for.
// With Stop::AtFirstId a positive id ends the walk at its first match.
template <class Record, class Fn>
int ForEachAddressed(Record* head, std::int32_t address, Stop stop, Fn&& fn)
{
    int count = 0;
    for (Record* r = head; r != nullptr;) {
        Record* next = r->programNext;
        if (Matches(address, r->eventId, r->marks)) {
            fn(*r);
            ++count;
            if (stop == Stop::AtFirstId && address > 0)
                break;
        }
        r = next;
    }
    return count;
}

// [audio] The program's note events: a positive id stops at its first event.
template <class Program, class Fn>
int ForEachAddressedEvent(Program& program, std::int32_t address, Fn&& fn)
{
    return ForEachAddressed(program.heldNotesHead, address, Stop::AtFirstId, static_cast<Fn&&>(fn));
}

// [audio] The program's voices: every voice of an event shares its id, so no early stop.
template <class Program, class Fn>
int ForEachAddressedVoice(Program& program, std::int32_t address, Fn&& fn)
{
    return ForEachAddressed(program.firstVoice, address, Stop::Never, static_cast<Fn&&>(fn));
}

} // namespace script_events
