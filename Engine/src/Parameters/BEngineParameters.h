#pragma once
// The objects a parameter address names and the per-tag cases of the two parameter dispatchers.
// The frame (BEngineParameters.cpp) decodes and range-checks the address, finds the objects once,
// converts values and spreads writes; the cases (BEngineParametersCases.cpp, one table of the
// parameter families with their cases at each level, and the files of the families, such as
// BEngineParametersLevels.cpp) read or write the one field their tag names. A new family adds
// its row to that table.
// Used only by the dispatchers, on whichever thread calls them.

#include "Engine/Parameters/BParTag.h"
#include "Engine/Parameters/BParVal.h"
#include "Engine/Parameters/EP_ValueConverter.h"

#include <cstdint>

class BEngine;
class BProgram;
class BProgramContainer;
class BGroup;
class BInsertBus;
class BParFX;
class BParInternalMod;
class BParExternalMod;
class BNoteValue;

namespace ep {

// What one address names; null members are missing objects.
struct Objects {
    BEngine* engine = nullptr;
    int programIdx = -1;
    int groupIdx = -1;
    int objectIdx = -1;
    int genericIdx = -1;
    BProgram* program = nullptr;
    BProgramContainer* container = nullptr; // for tags 422..428 at the instrument level
    BGroup* group = nullptr;
    BInsertBus* bus = nullptr; // instrument level: the bus the generic index selects
    int busNumber = 0;         // 1, 3..18 or 20 when bus is set
    BParFX* fx = nullptr;      // effect slot of the object index (group, bus, send or output channel)
    BParInternalMod* intMod = nullptr;
    BParExternalMod* extMod = nullptr;
    int outputChannel = -1; // 0..127 when the address names an output channel
};

// What a write case reports back to the frame.
struct WriteResult {
    bool forceRebuild = false;   // rebuild although the tag needs none
    bool skipRebuild = false;    // the case rebuilt itself or needs none
    bool noRebuildYet = false;   // applied without rebuild; rebuilt only when the caller says final
    bool endPass = false;        // stop the bus pass without its rebuild
    bool scriptsChanged = false; // start criteria, release trigger, slice playback: rebuild scripts
    bool reloadSamples = false;  // a group switched into or out of playing from disk
};

// Values a write case needs besides the address.
struct WriteContext {
    const EP_ValueConverter& conv;
    const BParVal& value; // as the caller passed it; bipolar unity already mapped to -1..1
    bool audioThread = false;
    int firstUniqueModClassId = 0; // tags 691, 692, 696
    BGroup* addressedGroup = nullptr; // group level: the reference of a spread write
};

// The bool member of a raw value: its first byte, the low byte of the int32 member on this
// platform. Read through the int because callers that pass a number to a flag tag leave other
// bytes there, which are no valid bool.
inline bool FlagOf(const BParVal& v) noexcept { return (static_cast<unsigned>(v.GetI()) & 0xFFu) != 0; }

// Raw values have no text: asked for one, they answer an empty text, never a number where the
// caller expects a text.
inline BParVal RawAnswer(const EP_ValueConverter& conv, const BParVal& raw) noexcept {
    return conv.Rep() == BParProperties::repDisplay ? BParVal(EP_ValueConverter::EmptyText()) : raw;
}

// Sound-object id by which effects are matched across groups and buses.
int EffectObjectCode(const BParFX* fx) noexcept;

// An effect value of a slot's block and the effect type it belongs to.
struct EffectFloat {
    std::int32_t type = 0;
    float* value = nullptr;
};
// The value when the slot holds the value's effect type; null otherwise.
float* OwnTypeValue(const BParFX& fx, const EffectFloat& field) noexcept;
// The answer of such a value: missing without one, else the value in the asked representation,
// through its note value when it has one.
BParVal OwnTypeAnswer(const EP_ValueConverter& conv, const float* value, const BNoteValue* nv = nullptr) noexcept;
// Stores an incoming value into such a value; without one nothing is written and the bus pass
// ends without its rebuild. True when stored.
bool StoreOwnType(const WriteContext& w, float* value, const BNoteValue* nv, WriteResult& result) noexcept;

// The cases. Each returns true when its level has a case for the tag (the answer is in out);
// false lets the frame give the answer of a tag without a case.
bool GetGroupPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
bool GetInstrumentPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;
void SetInstrumentPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Level tags 411..428 (BEngineParametersLevels.cpp). The slot-level tags 422..428 name the slot of
// the program index at the instrument level, whether or not an instrument sits at that index.
bool IsLevelTag(BParTag tag) noexcept;
bool IsSlotLevelTag(BParTag tag) noexcept;
bool GetGroupLevelPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
bool GetInstrumentLevelPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupLevelPar(const Objects& o, const WriteContext& w) noexcept;
void SetInstrumentLevelPar(const Objects& o, const WriteContext& w) noexcept;

// Group playback and routing tags 483..485, 490..494 and 499..502 (BEngineParametersRouting.cpp):
// raw values in every representation; out-of-range outputs and MIDI channels are not stored.
bool IsRoutingTag(BParTag tag) noexcept;
bool GetGroupRoutingPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupRoutingPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Start-criteria tags 544..554 at the group level (BEngineParametersStartCriteria.cpp): raw values;
// the object index names one of the group's four criteria, others are missing objects.
bool IsStartCriteriaTag(BParTag tag) noexcept;
bool GetGroupStartCriteriaPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupStartCriteriaPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Surround panner tags 220..226 on the effect slot of either level (BEngineParametersSurround.cpp):
// another effect type reads as missing; writes store whatever the type.
bool IsSurroundTag(BParTag tag) noexcept;
bool GetSurroundPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetSurroundPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Transparent limiter and Boostane GT tags 229..231, 266..272 at the instrument level
// (BEngineParametersLimiters.cpp): only a slot of the tag's own effect type is read or written.
bool IsLimiterTag(BParTag tag) noexcept;
bool GetLimiterPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetLimiterPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Swirlo, Shimra and Ensora tags 234..263 at the instrument level (BEngineParametersModulationFX.cpp):
// only a slot of the tag's own effect type is read or written.
bool IsModulationFXTag(BParTag tag) noexcept;
bool GetModulationFXPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetModulationFXPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Send-levels tags 287..321 and send-slot tags 326..330 (BEngineParametersSends.cpp): levels on the
// group's slot or the bus slot, the send slots' values on the send-or-bus slot.
bool IsSendTag(BParTag tag) noexcept;
bool GetGroupSendPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupSendPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;
bool GetInstrumentSendPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetInstrumentSendPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Core DSP, chorus, flanger, phaser and gainer tags 275..284, 333..352 at the instrument level
// (BEngineParametersChorusFX.cpp): only a slot of the tag's own effect type is read or written.
bool IsChorusFXTag(BParTag tag) noexcept;
bool GetChorusFXPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetChorusFXPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Script-control tags (711..10956) at the instrument level (BEngineParametersScripts.cpp).
bool IsScriptControlTag(BParTag tag) noexcept;
BParVal GetScriptControl(BEngine& engine, int programIdx, BParTag tag, const EP_ValueConverter& conv,
                         int objectIdx, int genericIdx) noexcept;
void SetScriptControl(BEngine& engine, int programIdx, BParTag tag, BParProperties::rep_mode rep,
                      const BParVal& value, int objectIdx, int genericIdx) noexcept;

// Modulator tags 431..465 and the target-row intensity 469 at the group level
// (BEngineParametersModulators.cpp). 431..465 address internal modulator 0..15; 469 internal
// 0..15 or external object index - 16, the row by the generic index. Only a present
// modulator of the tag's kind answers; a write that finds none asks for no rebuild.
bool IsModulatorParTag(BParTag tag) noexcept;
bool GetGroupModulatorPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupModulatorPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Dynamics and console effect tags 171..217 (BEngineParametersDynamics.cpp): compressor, limiter,
// tape saturator, Attakor, feedback compressor, Trovik G-EQ and Trovik Bus Comp, one function
// pair for group, bus and output-channel slots. The gaps between their runs are no tags of theirs.
bool IsDynamicsTag(BParTag tag) noexcept;
bool GetDynamicsPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetDynamicsPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Distortion, rotator, cabinet, lo-fi, stereo modeller and saturation tags 70-71, 81-86, 152-155,
// 158-161, 164-165 and 168 on the effect slot of either level (BEngineParametersDistortion.cpp).
// Reads answer only for a slot of the tag's effect type; writes store whatever the slot's type.
bool IsDistortionTag(BParTag tag) noexcept;
bool GetDistortionPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetDistortionPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Source-mode tags 2..16 and insert-slot tags 20..22 (BEngineParametersSources.cpp). Machine
// settings answer only for the source modes that use them; the machine and effect loads (16, 22)
// are read only. Tag 16 also has its answer at the instrument level (no reading there).
bool IsSourceTag(BParTag tag) noexcept;
bool GetSourcePar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetSourcePar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Amplifier and pedal model knob tags 74..78, 89..92, 95..100, 103..110, 113..119, 122..129,
// 132..138, 141..146 and 149 at both levels (BEngineParametersAmps.cpp): a read answers for a slot
// of the tag's model only; a write stores into the addressed slot whatever its model.
bool IsAmpTag(BParTag tag) noexcept;
bool GetAmpPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetAmpPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Convolution tags 402..408 at the instrument level (BEngineParametersConvolution.cpp): only a
// convolution slot is read or written; a write asks for its rebuild only with bFinal.
bool IsConvolutionTag(BParTag tag) noexcept;
bool GetConvolutionPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetConvolutionPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Reverb and delay tags 355..359, 362..370, 373..386, 389..393 and 396..399 at the instrument
// level (BEngineParametersReverb.cpp): only a slot of the tag's own effect type is read or
// written; the delay times 373 and 396 go through their note values.
bool IsReverbTag(BParTag tag) noexcept;
bool GetReverbPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetReverbPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

// Instrument settings at the instrument level (BEngineParametersInstrument.cpp): insert-bus output
// 484 (bus 0..15 by the generic index minus 3), key and velocity range 486..489 and controller
// handling 495..498, raw values; sustain-pedal modes the instrument chunk cannot store are
// refused. Automation soft value 707, writer only, at both levels: the generic index packs the
// automated tag (bits 0..15), its generic index (16..23, signed) and the host action (24..27).
bool IsInstrumentSettingsTag(BParTag tag) noexcept;
bool IsAutomationSoftValueTag(BParTag tag) noexcept;
bool GetInstrumentSettingsPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetInstrumentSettingsPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;
void SetGroupAutomationSoftValue(const Objects& o, const WriteContext& w) noexcept;

} // namespace ep

namespace ep {

// Filter-effect tags 25..62 and morph-filter tags 66 and 67 (BEngineParametersFilters.cpp). Reads
// need the filter effect (the morph filter for 66, 67) and a filter kind that uses the value;
// writes test only the kind (66, 67: only that a slot exists). 66 and 67 exist at group level only.
bool IsFilterTag(BParTag tag) noexcept;
bool GetFilterPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetFilterPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

} // namespace ep

namespace ep {

// Source-mode selectors and machine switches 528..541 at the group level
// (BEngineParametersSourceMode.cpp): raw values. 539 and 540 exist in the wavetable mode only; 532
// and 537 are ignored in modes without their machine. A mode change (528) may be refused, removes
// the old mode's modulation targets and has no rebuild in the group loop: after the loop the frame
// calls FinishSourceModeWrite for 528 and 537, which reloads samples when a write asked for it,
// computes lacking analysis data and rebuilds the groups. 528 and 537 need the control side (they
// suspend the slot and read files): on the audio thread they are not applied.
bool IsSourceModeTag(BParTag tag) noexcept;
bool GetSourceModePar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetSourceModePar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;
bool NeedsSourceModeFollowUp(BParTag tag) noexcept;
// [control] The pass after the group loop; the groups are those of the loop (the addressed one
// with thisObjectOnly, else every group whose edit flag is set).
void FinishSourceModeWrite(BEngine& engine, BProgram& program, BParTag tag, int groupIndex, bool thisObjectOnly,
                           bool reloadSamples, bool audioThread) noexcept;
// Modulator settings 666..688 (internal), 691..693 (external) and target-row tags 696..699,
// 701, 702, 704 and 705 at the group level (BEngineParametersModRows.cpp). Raw values in every
// representation; a modulator of another kind, or a row, table step or step index outside its
// range, answers as missing and is not written. Writes that change a note value recompute the
// engine's note-values-active flag.
bool IsModRowTag(BParTag tag) noexcept;
bool GetGroupModRowPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupModRowPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;
// Effect-slot selectors and switches 557..632 and 635..656 (BEngineParametersSelectors.cpp): the
// effect type and bypass of a slot and the raw non-knob fields of the effect sub-blocks, on the
// group's slot (557..614; 642..647 read only), the bus or output-channel slot (557..632) and the
// send-or-bus slot (635..656). Values a saved block could not read back are not stored.
bool IsSelectorTag(BParTag tag) noexcept;
bool GetGroupSelectorPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetGroupSelectorPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;
bool GetInstrumentSelectorPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept;
void SetInstrumentSelectorPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept;

} // namespace ep
