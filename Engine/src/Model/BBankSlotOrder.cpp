// The multi's rack display order and the solo and mute rules.

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BOptions.h"

BBank::UIInfo::UIInfo() {
    Reset();
    // The reset leaves `position` alone, and a fresh multi has not validated yet: start it as
    // the inverse of the identity rows.
    for (auto& row : position)
        for (int p = 0; p < kPerRow; ++p)
            row[p] = p;
}

void BBank::UIInfo::Reset() {
    for (auto& row : order)
        for (int i = 0; i < kPerRow; ++i)
            row[i] = i;
    editedProgramIdx = -1;
    rackValues[0] = -1;
    rackValues[1] = 0;
    rackValues[2] = 0;
    rackFlag = false;
    showMultiScript = false;
    rackIndex = -1;
    rackFlag2 = false;
    viewMode = 0;
}

// Turns any row into a permutation of 0 to kPerRow - 1. The first entry to use a value keeps it;
// repeated and out-of-range entries become holes, which take the unused values in ascending order.
// With four entries, {2, 2, 7, 0} becomes {2, 1, 3, 0}, and its inverse in `position` is {3, 1, 0,
// 2}.
void BBank::UIInfo::ValidateReorderMatrix() {
    for (int row = 0; row < kRows; ++row) {
        bool taken[kPerRow] = {};
        bool hole[kPerRow] = {};
        for (int i = 0; i < kPerRow; ++i) {
            const int value = order[row][i];
            if (value >= 0 && value < kPerRow && !taken[value])
                taken[value] = true;
            else
                hole[i] = true;
        }
        int next = 0;
        for (int i = 0; i < kPerRow; ++i) {
            if (!hole[i])
                continue;
            // There are as many unused values as holes, so the search cannot run past the end of
            // the row.
            while (taken[next])
                ++next;
            order[row][i] = next;
            taken[next] = true;
        }
        for (int i = 0; i < kPerRow; ++i)
            position[row][order[row][i]] = i;
    }
}

// `target` is the gap to insert into, counted before the entry leaves its old place. Moving 1 to 4
// shifts 2 and 3 down and ends at 3; moving 3 to 1 shifts 1 and 2 up and ends at 1. A target equal
// to the old place or one above it moves nothing, and one outside the row ends at the nearer end
// after validation.
void BBank::UIInfo::ChangeOrder(int row, int slotInRow, int target) {
    if (row < 0 || row >= kRows || slotInRow < 0 || slotInRow >= kPerRow)
        return;
    int* entries = order[row];
    const int old = entries[slotInRow];
    if (old < target - 1) {
        for (int i = 0; i < kPerRow; ++i)
            if (entries[i] > old && entries[i] < target)
                --entries[i];
        entries[slotInRow] = target - 1;
    } else if (old > target) {
        for (int i = 0; i < kPerRow; ++i)
            if (entries[i] >= target && entries[i] < old)
                ++entries[i];
        entries[slotInRow] = target;
    }
    ValidateReorderMatrix();
}

bool BBank::IsSlotInUse(int slot) const noexcept {
    return slot >= 0 && slot < kNumSlots && slots[slot] != nullptr && slots[slot]->kind != BProgramContainer::kEmpty;
}

// Must run together with a change of a slot's kind, in the same job when audio is running, or the
// mask and the kinds disagree for a block.
void BBank::RefreshOccupancy() noexcept {
    static_assert(kNumSlots <= 64);
    std::uint64_t occupied = 0;
    for (int s = 0; s < kNumSlots; ++s) {
        BProgramContainer* slot = slots[s];
        if (slot == nullptr)
            continue;
        if (slot->kind != BProgramContainer::kEmpty) {
            // The 64-bit one matters: a plain int could not be shifted to slots 32 and up.
            occupied |= std::uint64_t{1} << s;
            continue;
        }
        slot->handlingState.store(BProgramContainer::kDone, std::memory_order_release);
        slot->skipped = true;
    }
    occupiedSlots = occupied;
}

// Solo is exclusive only in mode 0. This changes flags alone, so UpdateMuteState has to follow.
void BBank::UpdateSoloState(int slot) {
    if (BOptions::soloMode != 0)
        return;
    for (int s = 0; s < kNumSlots; ++s)
        if (s != slot && IsSlotInUse(s))
            slotFlags[s].solo = 0;
}

void BBank::UpdateMuteState() {
    bool anySolo = false;
    for (int s = 0; s < kNumSlots; ++s)
        if (IsSlotInUse(s) && slotFlags[s].solo != 0)
            anySolo = true;
    for (int s = 0; s < kNumSlots; ++s) {
        if (!IsSlotInUse(s))
            continue;
        SlotFlags& flags = slotFlags[s];
        // Solo beats mute: with slot 0 soloed and muted, and slot 1 neither, slot 0 sounds and
        // slot 1 is silenced.
        flags.effectiveMute = anySolo ? (flags.solo == 0) : (flags.mute != 0 && flags.solo == 0);
    }
}

void BBank::SetSolo(int slot, bool on) {
    if (slot < 0 || slot >= kNumSlots)
        return;
    slotFlags[slot].solo = on ? 1 : 0;
    UpdateSoloState(slot);
    UpdateMuteState();
}

void BBank::SetMute(int slot, bool on) {
    if (slot < 0 || slot >= kNumSlots)
        return;
    slotFlags[slot].mute = on ? 1 : 0;
    UpdateMuteState();
}
