// A group read from the two older text formats: the version-2 tag list in one go, and the
// version-1 elements (parameters, effects, source mode, start criteria, modulators and their
// tables) one at a time.

#include "Engine/Model/BGroup.h"

#include "Core/BChainedList.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BOutputConfiguration.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Entry i of the routing texts belongs to GetRouting(i + 1) and to the tag outRouting_ with the
// number i + 1.
constexpr int kNumRoutings = 16;

// Version-1 element kinds.
enum OldKind : int {
    // The numbers come from the older files and must not change. Kinds 6 and 9 to 15 take the
    // effect path in PrsSetValuesPreV2; the others named here are dealt with in its switch.
    kindSendLevels = 1,
    kindUnused4 = 4,
    kindUnused5 = 5,
    kindFilter = 6,
    kindSourceMode = 7,
    kindStartCriterion = 8,
    kindCompressor = 9,
    kindInverter = 10,
    kindLoFi = 11,
    kindShaper = 12,
    kindStereoSpread = 13,
    kindDistortion = 14,
    kindFilter2 = 15,
};

} // namespace

// Reads the tags in whatever order they come. Plain values go straight into the members, while
// those that depend on another tag or need converting (routing, tune, output) wait in locals until
// the list is finished. Returns the cursor's count of consumed tags.
int BGroup::PrsSetValues(BT2PrsVTagList* tags)
{
    // Routing the file does not give keeps the group's current matrices.
    std::string routingText[kNumRoutings];
    // Starting from the current matrices in text form lets the loop after the tags write all
    // sixteen back without asking which were given.
    for (int i = 0; i < kNumRoutings; ++i)
        GetRouting(i + 1)->ToASCII(routingText[i]);
    // Tune cannot be converted on sight: its unit depends on the version, and that tag may come
    // later in the list.
    float tuneValue = 0.0f;
    bool tuneGiven = false;
    // Stays 0 when the tag is missing; the lookup at the end then runs with 0 for both of its
    // parts.
    int outputMask = 0;

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        if ((v = c.Take("volume")))
            volume = BPrsParse::Float(v);
        if ((v = c.Take("pan")))
            pan = BPrsParse::Float(v);
        if ((v = c.Take("tune"))) {
            tuneValue = BPrsParse::Float(v);
            tuneGiven = true;
        }
        if ((v = c.Take("keyTracking")))
            keyTracking = BPrsParse::Flag(v);
        if ((v = c.Take("reverse")))
            reverse = BPrsParse::Flag(v);
        if ((v = c.Take("releaseTrigger")))
            releaseTrigger = BPrsParse::Flag(v);
        if ((v = c.Take("releaseTriggerNoteMonophonic")))
            releaseTriggerNoteMonophonic = BPrsParse::Flag(v);
        if ((v = c.Take("rlsTrigCounter")))
            releaseTriggerCounter = BPrsParse::Int(v);
        if ((v = c.Take("outputMask")))
            outputMask = BPrsParse::Int(v);
        if ((v = c.Take("midiChannel")))
            midiChannel = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("voiceGroup")))
            voiceGroup = BPrsParse::Int(v);
        if ((v = c.Take("groupPurged")))
            purged = BPrsParse::Flag(v);
        // The tag numbers run from 1 to 16. The longest name, outRouting_16, needs 13 characters
        // and the terminator, which fits the buffer of 16.
        for (int i = 0; i < kNumRoutings; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "outRouting_%d", i + 1);
            if ((v = c.Take(name)))
                routingText[i] = v;
        }
        if ((v = c.Take("fxIdxAmpSplitPoint")))
            fxSplitPoint = BPrsParse::Int(v);
        if ((v = c.Take("selectedForEdit")))
            selectedForEdit = BPrsParse::Flag(v);
        if ((v = c.Take("selectedInGroupEditor")))
            selectedInGroupEditor = BPrsParse::Flag(v);
        if ((v = c.Take("zonesVisibleInMapListView")))
            zonesVisibleInMapList = BPrsParse::Flag(v);
        if ((v = c.Take("kettlorCellColor")))
            drumCellColour = BPrsParse::Int(v);
        if ((v = c.Take("kettlorLowKey")))
            drumCellLowKey = BPrsParse::Int(v);
        if ((v = c.Take("kettlorHighKey")))
            drumCellHighKey = BPrsParse::Int(v);
        if ((v = c.Take("fxBeingEdited")))
            fxBeingEdited = BPrsParse::Flag(v);
        if ((v = c.Take("idxFXBeingEdited")))
            idxFXBeingEdited = BPrsParse::Int(v);
        if ((v = c.Take("grooveBoxID")))
            grooveBoxID = BPrsParse::Int(v);
        // An unknown quality stays under the cursor, so the pass skips it like an unknown tag.
        if (const BT2PrsVTag* t = c.Current(); t != nullptr && t->name != nullptr && std::strcmp(t->name, "interpQuality") == 0) {
            // The position in the table is the stored quality, so "high" gives 1. Reordering the
            // words would change what existing files load as.
            static constexpr const char* kQualities[] = {"normal", "high", "ultra"};
            const char* value = t->value != nullptr ? t->value : "";
            bool known = false;
            for (int q = 0; q < 3 && !known; ++q) {
                if (std::strcmp(value, kQualities[q]) == 0) {
                    interpolationQuality = q;
                    known = true;
                }
            }
            if (known) {
                c.Consume();
                continue;
            }
        }
        // The tag is taken but its value is dropped; no member is set from it here.
        c.Take("interpQualityOffline");
        if ((v = c.Take("muted")))
            muted = BPrsParse::Flag(v);
        if ((v = c.Take("soloed")))
            soloed = BPrsParse::Flag(v);
        // Goes into the version member, which the conversions after the loop test. Without the tag
        // they use the version the group had already.
        if ((v = c.Take("version")))
            BPrsParse::Version(v, version);
    }

    // Entry 0 feeds the matrix of GetRouting(1), and so on up to entry 15 for GetRouting(16).
    for (int i = 0; i < kNumRoutings; ++i)
        GetRouting(i + 1)->FromASCII(routingText[i]);

    if (version <= 0x7F && midiChannel == 0)
        midiChannel = -1; // those files had no "any channel": 0 followed the slot
    // From 0x90 on the text holds the exponent of the ratio: 1 gives 2.0, -1 gives 0.5 and 0 gives
    // 1.0. A missing tag leaves the exponent at 0, so here the group ends up at ratio 1.0 and does
    // not keep its old one.
    if (version >= 0x90)
        tune = std::exp2(tuneValue);
    else if (tuneGiven)
        tune = tuneValue; // a ratio already; without the tag the group keeps its ratio

    // A negative mask means no partition and needs no bank to resolve.
    if (outputMask < 0) {
        output = -1;
    } else {
        // The upper 16 bits are the first argument of the lookup and the lower 16 the second:
        // 131075, which is 0x20003, asks for 2 and 3. Without a bank the output becomes 0.
        const BBank* bank = engine != nullptr ? engine->GetBank() : nullptr;
        output = bank != nullptr
                     ? bank->outputConfiguration.FindPartitionByChannelsAndOrdinal(outputMask >> 16, outputMask & 0xFFFF)
                     : 0;
    }
    return c.Consumed();
}

// Walks the list once and compares each name exactly; unknown names are passed over and members
// without a tag keep their values. The return value is 0 in every case, so it says nothing about
// how many tags were recognised.
int BGroup::PrsSetParametersPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    bool panRead = false;
    for (const BPrsVTag& tag : tags) {
        const char* n = tag.Name();
        const char* v = tag.Value();
        if (std::strcmp(n, "m_bMuted") == 0)
            muted = BPrsParse::Flag(v);
        else if (std::strcmp(n, "m_bSolo") == 0)
            soloed = BPrsParse::Flag(v);
        else if (std::strcmp(n, "m_iRow") == 0)
            drumCellRow = BPrsParse::Int(v);
        else if (std::strcmp(n, "m_iCol") == 0)
            drumCellColumn = BPrsParse::Int(v);
        else if (std::strcmp(n, "kettlorLowKey") == 0)
            drumCellLowKey = BPrsParse::Int(v);
        else if (std::strcmp(n, "kettlorHighKey") == 0)
            drumCellHighKey = BPrsParse::Int(v);
        else if (std::strcmp(n, "volume") == 0)
            volume = BPrsParse::Float(v);
        else if (std::strcmp(n, "pan") == 0) {
            pan = BPrsParse::Float(v);
            // Remembered for the conversion after the loop, where an old 0.5 becomes 0, 0 becomes
            // -1 and 1 stays 1.
            panRead = true;
        }
        else if (std::strcmp(n, "tune") == 0)
            tune = BPrsParse::Float(v);
        else if (std::strcmp(n, "keyTracking") == 0)
            keyTracking = BPrsParse::Flag(v);
        else if (std::strcmp(n, "reverse") == 0)
            reverse = BPrsParse::Flag(v);
        else if (std::strcmp(n, "releaseTrigger") == 0)
            releaseTrigger = BPrsParse::Flag(v);
        else if (std::strcmp(n, "releaseTriggerNoteMonophonic") == 0)
            releaseTriggerNoteMonophonic = BPrsParse::Flag(v);
        else if (std::strcmp(n, "rlsTrigCounter") == 0)
            releaseTriggerCounter = BPrsParse::Int(v);
        else if (std::strcmp(n, "output") == 0) {
            // The old number is only kept in its own member; output is left as it is by this
            // method.
            legacyOutputNumber = BPrsParse::Int(v);
        } else if (std::strcmp(n, "midiChannel") == 0)
            midiChannel = static_cast<std::int16_t>(BPrsParse::Int(v));
        else if (std::strcmp(n, "voiceGroup") == 0)
            voiceGroup = BPrsParse::Int(v);
        else if (std::strcmp(n, "selectedForEdit") == 0)
            selectedForEdit = BPrsParse::Flag(v);
    }
    // Pan ran from 0 to 1 up to 0x6F. Only a value read from the list is in the old range: the
    // group's own centre would otherwise turn hard left.
    if (dataVersion <= 0x6F && panRead)
        pan = pan * 2.0f - 1.0f;
    // Done after the loop because the two tags may come in either order. With the trigger on, a
    // counter of 0 becomes 1 and a counter of 3 stays; with it off the counter is not touched.
    if (releaseTrigger && releaseTriggerCounter < 1)
        releaseTriggerCounter = 1;
    return 0;
}

// Handles one version-1 element, chosen by kind. Send levels, source mode and start criteria parse
// themselves; effect elements are first given a place in the effects list. A result of 0 also
// covers elements that were dropped or have an unknown kind.
int BGroup::PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, int kind, unsigned short /*unused*/,
                              unsigned short dataVersion, int slot)
{
    switch (kind) {
    case kindSendLevels:
        return sendLevels.PrsSetValuesPreV2(tags, 0);
    // Nothing is set from these two kinds, yet the full tag count is returned, unlike an unknown
    // kind, which returns 0.
    case kindUnused4:
    case kindUnused5:
        return static_cast<int>(tags.Count());
    case kindSourceMode:
        // Without an engine there is no rate to convert old grain lengths with; they stay.
        return srcMode.PrsSetValuesPreV2(tags, dataVersion, engine != nullptr ? engine->sampleRate : 0.0f);
    case kindStartCriterion:
        // A slot outside the range, such as -1, falls back to criterion 0 so that the array is
        // never indexed out of bounds.
        return startCriteria[slot >= 0 && slot < kNumStartCriteria ? slot : 0].PrsSetValuesPreV2(tags, dataVersion);
    default:
        break;
    }

    // Effect elements: the filter (6, 15) and the insert effects 9..14.
    if (kind != kindFilter && (kind < kindCompressor || kind > kindFilter2))
        return 0;

    // Defaults for an element that lacks these tags. They are collected in a pass of their own
    // because executionOrder has to be known before an effect can be picked to receive the rest.
    bool bypassFlag = false;
    float outLevel = 1.0f;
    int executionOrder = 1;
    for (const BPrsVTag& tag : tags) {
        if (std::strcmp(tag.Name(), "bypass") == 0)
            bypassFlag = BPrsParse::Flag(tag.Value());
        else if (std::strcmp(tag.Name(), "outLevel") == 0)
            outLevel = BPrsParse::Float(tag.Value());
        else if (std::strcmp(tag.Name(), "executionOrder") == 0)
            executionOrder = BPrsParse::Int(tag.Value());
    }

    // The first free slot from the stored position on; an element with none is dropped.
    int target = -1;
    // The stored order counts from 1: order 3 starts the search at index 2, while 1, 0 or a number
    // above kNumFX starts it at index 0. The search does not wrap round to the slots before its
    // start.
    for (int s = executionOrder >= 2 && executionOrder <= kNumFX ? executionOrder - 1 : 0; s < kNumFX; ++s) {
        const BParFX* fx = effects.Get(s);
        if (fx == nullptr || fx->effectType == BParFX::typeNone) {
            target = s;
            break;
        }
    }
    if (target < 0)
        return 0;
    // A slot given by the caller replaces the one found, even if it is occupied; the effect there
    // is then reset and overwritten. Slots from kNumFX on are refused.
    if (slot >= 0) {
        if (slot >= kNumFX)
            return 0;
        target = slot;
    }

    // An existing effect object is reused after a reset, because a tag missing from the element
    // would otherwise leave the former effect's value in place.
    BParFX* fx = effects.Get(target);
    if (fx == nullptr)
        fx = effects.Create(target);
    else
        fx->ResetParameters();
    if (fx == nullptr)
        return 0;
    const int recognised = fx->PrsSetLegacyElement(tags, kind, dataVersion);
    // Set after the element has been parsed, so that these two values stand whatever the reset or
    // the parser put there.
    fx->bypass = bypassFlag;
    fx->outputLevel = outLevel;
    return recognised;
}

// Loads one internal modulator, creating its object on first use. An index out of range or a
// failed creation returns 0 and changes nothing; otherwise the modulator's own parser supplies the
// result.
int BGroup::PrsSetIntModPreV2(BChainedList<BPrsVTag>& tags, int index, BString& className, BString& subName,
                              unsigned short blockVersion, unsigned short fileVersion)
{
    if (index < 0 || index >= kNumIntMods)
        return 0;
    BParInternalMod* mod = intMods.Get(index);
    if (mod == nullptr)
        mod = intMods.Create(index);
    if (mod == nullptr)
        return 0;
    // Clears what an earlier modulator in this slot left behind, since the tags need not name
    // every parameter.
    mod->ResetParameters();
    return mod->PrsSetIntModPreV2(tags, className, subName, blockVersion, fileVersion);
}

// Works like PrsSetIntModPreV2 for the external modulators, but takes no class names.
int BGroup::PrsSetExtModPreV2(BChainedList<BPrsVTag>& tags, int index, unsigned short dataVersion)
{
    if (index < 0 || index >= kNumExtMods)
        return 0;
    BParExternalMod* mod = extMods.Get(index);
    if (mod == nullptr)
        mod = extMods.Create(index);
    if (mod == nullptr)
        return 0;
    mod->ResetParameters();
    // Set explicitly on top of the reset, so the parser starts from kind 0 whatever the slot held
    // before.
    mod->kind = 0;
    return mod->PrsSetExtModPreV2(tags, dataVersion);
}

// Adds a table to a modulator that is already loaded. Unlike the two methods above it creates
// nothing, so the modulator elements have to be read before their tables; a table for an empty or
// unused slot is dropped with result 0.
int BGroup::PrsSetModTablePreV2(BChainedList<BPrsVTag>& tags, int index, unsigned short /*dataVersion*/)
{
    // The older format numbers tables 0..15 for the internal and 16..31 for the first sixteen
    // external modulators; it has no way to name the tables of the others.
    constexpr int kNumOldTableIndexes = kNumIntMods + 16;
    // With sixteen internal modulators, index 5 is internal modulator 5, index 20 is external
    // modulator 4, and 32 is refused.
    if (index < 0 || index >= kNumOldTableIndexes)
        return 0;
    if (index < kNumIntMods) {
        BParInternalMod* mod = intMods.Get(index);
        if (mod == nullptr || !mod->IsInUse())
            return 0;
        // Tables of internal modulators are always read as one-sided, hence the fixed false.
        return mod->PrsSetModTablePreV2(tags, 0, false);
    }
    BParExternalMod* mod = extMods.Get(index - kNumIntMods);
    if (mod == nullptr || !mod->IsInUse())
        return 0;
    // Sources that swing both ways keep a table over -1..1.
    const bool bipolar = mod->source == BExternalModSource::pitchBend || mod->source == BExternalModSource::keyPosition ||
                         mod->source == BExternalModSource::randomBipolar;
    // The source decides the range, so it must already have been set by PrsSetExtModPreV2 when the
    // table arrives.
    return mod->PrsSetModTablePreV2(tags, 0, bipolar);
}
