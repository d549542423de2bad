// Values from external controllers: what the reader would answer for a unity value the host
// chooses, without storing it. The host asks for display texts with generic index 0.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BString.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/EP_ValueConverter.h"
#include "Engine/Effect/BEffectLoFi.h"

#include <cstring>

namespace {

constexpr int kFirstRawTag = 481;
constexpr int kCutoff = 25;
constexpr int kSwirloRate = 234;
constexpr int kSwirloCenter = 235;
constexpr int kLoFiRate = 159;
constexpr int kRowIntensity = 469;
constexpr int kFirstFilterKind = 2;
constexpr int kLastFilterKind = 83;

// A text of this call in the thread's display buffer.
BParVal answerText(const BString& text) {
    char* out = EP_ValueConverter::dBuf();
    std::strncpy(out, text.c_str(), EP_ValueConverter::kBufSize - 1);
    out[EP_ValueConverter::kBufSize - 1] = '\0';
    return BParVal(out);
}

} // namespace

// Two special displays come first and return early; every other request falls through to the
// general conversion at the end, including a row intensity whose modulator is missing or not in
// use.
BParVal BEngine::IO_GetEngineParFromExternalVal(BParTag tag, BParProperties::rep_mode rep, float external,
                                                int programIndex, int groupIndex, int objectIndex, int genericIndex)
{
    // Tags outside 1..480, and tags without a natural-to-unity conversion, get an empty value
    // before any converter is built.
    if (tag < 1 || tag >= kFirstRawTag || BParProperties::Get(tag).NatToUnity == nullptr)
        return BParVal();
    const float tempo = IO_GetMasterTempo();
    const EP_ValueConverter conv(tag, rep, tempo);
    // The natural value of the external unity value.
    const EP_ValueConverter unity(tag, BParProperties::repUnity, tempo);
    // A bipolar tag spreads 0..1 over -1..1: external 0.75 becomes 0.5, and 0.5 becomes 0.
    const float incoming = conv.Bipolar() ? 2.0f * external - 1.0f : external;

    BProgram* program = programIndex >= 0 ? GetProgram(programIndex) : nullptr;
    BGroup* group = program != nullptr && groupIndex >= 0 ? program->GetGroup(groupIndex) : nullptr;

    if (rep == BParProperties::repDisplay && program != nullptr) {
        // The slot a special display reads: the group's slot, else the main bus's.
        const BParFX* fx = nullptr;
        // A group index that finds no group leaves the slot null; it does not fall back to the
        // main bus.
        if (groupIndex >= 0)
            fx = group != nullptr ? group->effects.Get(objectIndex) : nullptr;
        else if (const BInsertBus* main = program->GetMainBus())
            fx = main->fxParams.Get(objectIndex);
        const int type = fx != nullptr ? fx->effectType : BParFX::typeNone;
        const bool swirloText = (tag == kSwirloRate || tag == kSwirloCenter) && type == BParFX::typeSwirlo;
        // The type test must stay ahead of the filter kind: a null slot counts as typeNone, so fx
        // is not dereferenced.
        const bool cutoffText = tag == kCutoff && type == BParFX::typeFilter && fx->filterType >= kFirstFilterKind &&
                                fx->filterType <= kLastFilterKind;
        // These texts ignore the external value: moving the controller does not change them while
        // the stored setting stays the same.
        if (swirloText || cutoffText) {
            // As the reader shows the slot's stored setting (main bus: generic index 1).
            const BParVal shown = IO_GetEnginePar(programIndex, tag, rep, objectIndex, groupIndex, groupIndex >= 0 ? 0 : 1);
            return answerText(BString(shown.GetS() != nullptr ? shown.GetS() : ""));
        }
        if (tag == kRowIntensity && group != nullptr) {
            const BParModBase* mod = nullptr;
            if (objectIndex >= 0 && objectIndex < BGroup::kNumIntMods) {
                const BParInternalMod* m = group->intMods.Get(objectIndex);
                mod = m != nullptr && m->IsInUse() ? m : nullptr;
            } else if (objectIndex >= BGroup::kNumIntMods) {
                // Object indices run through the internal modulators first, so index kNumIntMods
                // means external modulator 0.
                const BParExternalMod* m = group->extMods.Get(objectIndex - BGroup::kNumIntMods);
                mod = m != nullptr && m->IsInUse() ? m : nullptr;
            }
            if (mod != nullptr) {
                // An index outside the 16 target rows reads row 0 instead of running past the
                // array.
                const int row = genericIndex >= 0 && genericIndex < 16 ? genericIndex : 0;
                const int target = mod->targetList.targets[row].targetId;
                const bool semitones =
                    target == BModTargetBase::targetPitch || target == BModTargetBase::targetFormantShift;
                // A natural intensity of 0.5 becomes 6 for pitch and formant shift, and 50 for
                // other targets.
                const float scale = semitones ? 12.0f : 100.0f;
                BString text;
                text.FormatFloat(unity.SetUni(BParVal(incoming), nullptr) * scale);
                return answerText(text);
            }
        }
    }
    // The lo-fi conversions read this process-wide rate, so it has to be stored before the
    // conversion below; otherwise they could scale by a rate another engine left there.
    if (tag == kLoFiRate)
        BEffectLoFi::tmpSampleRate.store(sampleRate, std::memory_order_relaxed);
    // The unity converter yields the natural value, which conv then turns into the requested
    // representation.
    return conv.Answer(unity.SetUni(BParVal(incoming), nullptr));
}
