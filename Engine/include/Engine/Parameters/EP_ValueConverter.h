#pragma once
// EP_ValueConverter: turns a stored natural value into the representation a dispatcher call asks
// for, and an incoming value into the natural value to store, through the conversions of the
// tag's property entry; a synchronised note value makes it work in counts of note units. Made on
// the stack by each call of BEngine::IO_GetEnginePar / IO_SetEnginePar and by their per-tag
// cases. Usable on any thread without allocation: display texts go to dBuf, which is per thread.

#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParTag.h"
#include "Engine/Parameters/BParVal.h"

class BNoteValue;

class EP_ValueConverter {
public:
    // Room for every display text of the system (all far shorter) and the conversions' minimum.
    static constexpr int kBufSize = 128;

    EP_ValueConverter(BParTag tag, BParProperties::rep_mode rep, float tempo) noexcept;

    // The natural value in the converter's representation. With a synchronised note value the
    // count is shown and mapped to unity; no bipolar mapping is applied here.
    BParVal GetUni(float natural, const BNoteValue* nv) const noexcept;
    // The natural value of an incoming value (a count for a counting note value); 0 for a
    // representation other than 1..3.
    float SetUni(const BParVal& value, const BNoteValue* nv) const noexcept;

    // The standard answer of a parameter that exists: existence true, natural as stored, unity
    // through NatToUnity (u x 0.5 + 0.5 for a bipolar tag), display text into dBuf.
    BParVal Answer(float natural) const noexcept;
    // The standard answer of a missing object: "" (display), false (existence), 0 otherwise.
    BParVal Missing() const noexcept;
    // The answer of a parameter whose value is a raw number in every representation (a note
    // unit, a script switch): the number, but "" for the display text, which must stay a text,
    // and true for the existence query.
    BParVal Raw(float value) const noexcept;
    BParVal Raw(int value) const noexcept;
    // The answer of a tag without a case: "" (display), true (existence), 0 otherwise.
    BParVal NoCase() const noexcept;

    BParTag Tag() const noexcept { return m_tag; }
    BParProperties::rep_mode Rep() const noexcept { return m_rep; }
    bool Bipolar() const noexcept { return m_bipolar; }
    float Tempo() const noexcept { return m_tempo; }
    const BParProperties& Entry() const noexcept { return m_entry; }

    // [any thread] The calling thread's display buffer; a text in it stays valid until the next
    // conversion on the same thread.
    static char* dBuf() noexcept;
    // [any thread] The calling thread's empty text, answered for missing parameters. Callers
    // must not write into it.
    static char* EmptyText() noexcept;

private:
    BParTag m_tag;
    BParProperties::rep_mode m_rep;
    float m_tempo;
    const BParProperties& m_entry;
    bool m_bipolar;
};
