// The multi's version-2 text tags.
#include "Engine/Model/BBank.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

// The per-slot keys, built once: a pass tries all of them at the cursor.
struct SlotKeys {
    // Holds complete key strings, so that matching a tag needs no formatting. The index of auxSend
    // is the number that stands in the key.
    std::string midiChannel, solo, mute, auxSend[4], reorder;
};

const std::array<SlotKeys, BBank::kNumSlots>& GetSlotKeys()
{
    // A function-local static: the lambda runs on the first call only, and the language makes that
    // initialization thread-safe. The array then lives to the end of the program, so callers may
    // keep the reference and the c_str pointers.
    static const std::array<SlotKeys, BBank::kNumSlots> keys = [] {
        std::array<SlotKeys, BBank::kNumSlots> k;
        char buf[64];
        for (int s = 0; s < BBank::kNumSlots; ++s) {
            // The slot number is zero-based and padded to three digits: slot 7 gives
            // midiChannel_slot007, and its third send is auxSendLevel2_slot007. These strings must
            // match the stored tags character for character.
            std::snprintf(buf, sizeof buf, "midiChannel_slot%03d", s);
            k[s].midiChannel = buf;
            std::snprintf(buf, sizeof buf, "solo_slot%03d", s);
            k[s].solo = buf;
            std::snprintf(buf, sizeof buf, "mute_slot%03d", s);
            k[s].mute = buf;
            for (int a = 0; a < 4; ++a) {
                std::snprintf(buf, sizeof buf, "auxSendLevel%d_slot%03d", a, s);
                k[s].auxSend[a] = buf;
            }
            std::snprintf(buf, sizeof buf, "reorderIdx_%03d", s);
            k[s].reorder = buf;
        }
        return k;
    }();
    return keys;
}

} // namespace

int BBank::PrsSetValues(const BT2PrsVTagList* tags)
{
    const auto& keys = GetSlotKeys();
    // Kept in a local so that a missing origSaveMode yields 0. The other fields differ: a key that
    // does not occur leaves the member at its earlier value.
    std::int32_t saveMode = 0; // a multi that names no save mode was saved the plain way
    BT2PrsVTagCursor c(tags);
    // Each pass offers every known key to the cursor, and Take gives a value only where the key
    // matches. Tags may therefore come in another order than the one tested here, at the cost of
    // further passes.
    while (c.NextPass()) {
        if (const char* v = c.Take("loadPurged"))
            uiInfo.loadPurged = BPrsParse::Flag(v);
        if (const char* v = c.Take("showMultiScript"))
            uiInfo.showMultiScript = BPrsParse::Flag(v);
        // Known keys whose values are not used. They are still taken, so that these tags are
        // handled like the other known ones.
        c.Take("libraryID");
        c.Take("loadingFlags");
        if (const char* v = c.Take("masterVolume"))
            masterVolume = BPrsParse::Float(v);
        if (const char* v = c.Take("masterTune"))
            masterTune = BPrsParse::Float(v);
        // The AtEnd test ends the slot loop once the tags have run out, which spares many string
        // comparisons for the remaining slots.
        for (int s = 0; s < kNumSlots && !c.AtEnd(); ++s) {
            const SlotKeys& k = keys[s];
            if (const char* v = c.Take(k.midiChannel.c_str()))
                midiChannels[s] = static_cast<std::int16_t>(BPrsParse::Int(v));
            if (const char* v = c.Take(k.solo.c_str()))
                slotFlags[s].solo = BPrsParse::Flag(v) ? 1 : 0;
            if (const char* v = c.Take(k.mute.c_str()))
                slotFlags[s].mute = BPrsParse::Flag(v) ? 1 : 0;
            for (int a = 0; a < 4; ++a)
                if (const char* v = c.Take(k.auxSend[a].c_str()))
                    auxSendLevels[s][a] = BPrsParse::Float(v);
            // The flat index is split into row and column: index kPerRow + 2 is row 1, column 2,
            // given rows longer than two. This needs kRows * kPerRow to be at least kNumSlots. The
            // value itself is stored unchecked and put right by ValidateReorderMatrix below.
            if (const char* v = c.Take(k.reorder.c_str()))
                uiInfo.order[s / UIInfo::kPerRow][s % UIInfo::kPerRow] = BPrsParse::Int(v);
        }
        if (const char* v = c.Take("origSubDir"))
            saveSettings.origSubDir.FromNewStylePath(BString(v), false);
        if (const char* v = c.Take("origSaveMode"))
            saveMode = BPrsParse::Int(v);
        if (const char* v = c.Take("origAbsolutePaths"))
            saveSettings.absolutePaths = BPrsParse::Flag(v);
        if (const char* v = c.Take("origCompressedSamples"))
            saveSettings.compressedSamples = BPrsParse::Flag(v);
    }
    saveSettings.saveMode = saveMode;
    appliedMasterVolume = masterVolume;
    // Here the master settings of the file give way to the user's options only for this host kind;
    // postRead replaces them in every case. The applied volume is set again so that it follows the
    // replacement.
    if (glueInfo.hostKind == 1) {
        masterVolume = BOptions::masterVolume;
        appliedMasterVolume = BOptions::masterVolume;
        masterTune = BOptions::masterTune;
    }
    // Stored orders are repaired into permutations before anything uses them.
    uiInfo.ValidateReorderMatrix();
    return c.Consumed();
}

int BBank::PrsSetPresetPreV2(BChainedList<BPrsVTag>& tags, int presetType, unsigned short fileVersion,
                             int partition, int fxSlot)
{
    // The indices are checked before they reach the partitions and fx arrays. A rejected element
    // returns 0 just like an accepted one, so the caller cannot tell them apart by the result.
    if (partition < 0 || partition >= BOutputConfiguration::kMaxPartitions || fxSlot < 0 ||
        fxSlot >= BOutputConfiguration::kNumFXSlots || BParFX::TypeFromLegacyElement(presetType) == BParFX::typeNone)
        return 0;
    const char* levelKey = presetType >= 9 && presetType <= 15 ? "outLevel"
                           : presetType >= 16 && presetType <= 20 ? "returnLevel"
                                                                  : nullptr;
    // Stays 0 when the type has no level key or the tag is missing. If the key occurs more than
    // once, the last one wins, because the loop does not stop at a match.
    float level = 0.0f;
    if (levelKey != nullptr)
        for (const BPrsVTag& tag : tags)
            if (tag.Is(levelKey))
                level = BPrsParse::Float(tag.Value());
    BParFX& block = outputConfiguration.partitions[partition].fx[fxSlot];
    block.PrsSetLegacyElement(tags, presetType, fileVersion);
    // Assigned after PrsSetLegacyElement, so the level found here replaces whatever that call left
    // in the block.
    block.outputLevel = level;
    return 0;
}
