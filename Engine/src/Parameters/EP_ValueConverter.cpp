/*
 * Converts one parameter's value between its natural scale and the representation chosen at
 * construction: natural, unity, display text or existence. GetUni and SetUni are the two
 * directions; an optional note value switches them to note counts or to tempo-based conversion.
 * Answer, Missing, NoCase and Raw build results without a note value. Display text is written to a
 * per-thread buffer that the next display conversion on that thread overwrites.
 */
#include "Engine/Parameters/EP_ValueConverter.h"

#include "Engine/Model/BNoteValue.h"

#include <cmath>
#include <cstdio>

namespace {

// Tag 9 shows its counts as a percentage, so a typed count arrives divided by 100.
constexpr std::int32_t kPercentCountTag = 9;

bool counting(const BNoteValue* nv) noexcept { return nv != nullptr && nv->synchronised && !nv->legacy; }

float clampUnit(float v) noexcept {
    if (v < 0.0f)
        return 0.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;
}

} // namespace

char* EP_ValueConverter::dBuf() noexcept {
    // Per thread: the audio thread's scripts and the panels on the main thread convert at the
    // same time, and a shared buffer let one overwrite the text the other had just received.
    thread_local char buffer[kBufSize];
    return buffer;
}

char* EP_ValueConverter::EmptyText() noexcept {
    thread_local char empty[1];
    // Written again on each call, because the pointer handed out is writable and a caller may have
    // changed the byte.
    empty[0] = '\0';
    return empty;
}

// Tags beyond parLastWithProperties are treated as unipolar.
EP_ValueConverter::EP_ValueConverter(BParTag tag, BParProperties::rep_mode rep, float tempo) noexcept
    : m_tag(tag), m_rep(rep), m_tempo(tempo), m_entry(BParProperties::Get(tag)),
      m_bipolar(tag <= parLastWithProperties && BParProperties::Get(tag).bipolar) {}

BParVal EP_ValueConverter::GetUni(float natural, const BNoteValue* nv) const noexcept {
    switch (m_rep) {
    case BParProperties::repNatural:
        return BParVal(natural);
    case BParProperties::repUnity: {
        // A count has its own mapping to unity and bypasses both the tempo and the NatToUnity
        // curve.
        if (counting(nv))
            return BParVal(clampUnit(nv->convertNoteToUni(natural)));
        const float v = nv != nullptr ? nv->GetReal(natural, m_tempo) : natural;
        return BParVal(m_entry.NatToUnity != nullptr ? m_entry.NatToUnity(v) : 0.0f);
    }
    case BParProperties::repDisplay: {
        char* text = dBuf();
        if (nv != nullptr && nv->synchronised) {
            std::snprintf(text, kBufSize, nv->legacy ? "%.1f" : "   %.0f", static_cast<double>(natural));
        } else if (m_entry.NatToDisplay != nullptr) {
            m_entry.NatToDisplay(natural, text);
        } else {
            text[0] = '\0';
        }
        return BParVal(text);
    }
    case BParProperties::repExists:
        return BParVal(true);
    }
    return BParVal(0.0f);
}

float EP_ValueConverter::SetUni(const BParVal& value, const BNoteValue* nv) const noexcept {
    float v = 0.0f;
    switch (m_rep) {
    case BParProperties::repDisplay: {
        char* text = value.GetS();
        v = text != nullptr && m_entry.DisplayToNat != nullptr ? m_entry.DisplayToNat(text) : 0.0f;
        if (counting(nv)) {
            // A typed 4 arrives as 0.04 and becomes 4 again here, before rounding; rounding first
            // would give 0.
            if (m_tag == kPercentCountTag)
                v *= 100.0f;
            v = std::round(v);
            // Negated so that NaN also ends up as 1; v < 1.0f would let it through.
            if (!(v >= 1.0f))
                v = 1.0f;
            if (v > 12.0f)
                v = 12.0f;
            return v;
        }
        // The limits come from the ends of the unity range, which starts at -1 for bipolar
        // parameters. They are sorted below because a falling curve gives lo > hi.
        const float lo = m_entry.UnityToNat != nullptr ? m_entry.UnityToNat(m_bipolar ? -1.0f : 0.0f) : 0.0f;
        const float hi = m_entry.UnityToNat != nullptr ? m_entry.UnityToNat(1.0f) : 1.0f;
        const float low = lo < hi ? lo : hi;
        const float high = lo < hi ? hi : lo;
        if (v < low)
            v = low;
        if (v > high)
            v = high;
        break;
    }
    case BParProperties::repUnity:
        if (counting(nv))
            return std::round(nv->convertUniToNote(value.GetF()));
        v = m_entry.UnityToNat != nullptr ? m_entry.UnityToNat(value.GetF()) : 0.0f;
        break;
    case BParProperties::repNatural:
        v = value.GetF();
        break;
    default:
        return 0.0f;
    }
    // Counts stay as they are; with any other note value the natural value is turned back into the
    // note value's own terms, the reverse of GetReal in GetUni.
    if (nv != nullptr && !counting(nv))
        return nv->GetAbstract(v, m_tempo);
    return v;
}

BParVal EP_ValueConverter::Answer(float natural) const noexcept {
    switch (m_rep) {
    case BParProperties::repNatural:
        return BParVal(natural);
    case BParProperties::repUnity: {
        const float u = m_entry.NatToUnity != nullptr ? m_entry.NatToUnity(natural) : 0.0f;
        // Bipolar unity is remapped to 0..1 here, unlike in GetUni: -1 gives 0, 0 gives 0.5 and 1
        // gives 1.
        return BParVal(m_bipolar ? u * 0.5f + 0.5f : u);
    }
    case BParProperties::repDisplay:
        return GetUni(natural, nullptr);
    case BParProperties::repExists:
        return BParVal(true);
    }
    return BParVal(0.0f);
}

BParVal EP_ValueConverter::Missing() const noexcept {
    switch (m_rep) {
    case BParProperties::repDisplay:
        return BParVal(EmptyText());
    case BParProperties::repExists:
        return BParVal(false);
    default:
        return BParVal(0.0f);
    }
}

// Differs from Missing only for repExists, which answers true here.
BParVal EP_ValueConverter::NoCase() const noexcept {
    switch (m_rep) {
    case BParProperties::repDisplay:
        return BParVal(EmptyText());
    case BParProperties::repExists:
        return BParVal(true);
    default:
        return BParVal(0.0f);
    }
}

BParVal EP_ValueConverter::Raw(float value) const noexcept {
    // A raw number has no text or existence form; in the other modes it passes through unscaled,
    // even for repUnity.
    if (m_rep == BParProperties::repDisplay || m_rep == BParProperties::repExists)
        return NoCase();
    return BParVal(value);
}

BParVal EP_ValueConverter::Raw(int value) const noexcept {
    if (m_rep == BParProperties::repDisplay || m_rep == BParProperties::repExists)
        return NoCase();
    return BParVal(value);
}
