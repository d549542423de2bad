/*
 * Keeps a fixed array of kNumTargets targets beside a parallel array of names, with count telling
 * how many leading slots are in use. Access by index reaches the whole array, while HasAnyTarget
 * and RemoveEntry look at the used slots only. The code here reads count through GetCount, which
 * clamps it to the array size, so a bad stored number cannot lead a loop out of bounds.
 */
#include "Engine/Parameters/BParModTargetList.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr const char* kNoTarget = "<none>";

void resetFields(BModTarget& t) noexcept {
    t.CopyFieldsFrom(BModTarget{});
}

} // namespace

BParModTargetList::BParModTargetList() noexcept = default;

void BParModTargetList::ResetParameters() noexcept {
    BModTargetListBase::ResetParameters();
    autoNameMask = kAllNamesGenerated;
    for (int i = 0; i < kNumTargets; ++i)
        SetTargetName(i, kNoTarget);
}

void BParModTargetList::Clone(const BParModTargetList& other) noexcept {
    if (this == &other)
        return;
    count = other.GetCount();
    for (int i = 0; i < kNumTargets; ++i) {
        targets[i] = other.targets[i];
        std::memcpy(names[i], other.names[i], kNameSize);
    }
}

int BParModTargetList::GetCount() const noexcept { return std::clamp<int>(count, 0, kNumTargets); }

bool BParModTargetList::HasAnyTarget() const noexcept {
    const int n = GetCount();
    for (int i = 0; i < n; ++i)
        if (targets[i].targetId != 0)
            return true;
    return false;
}

BModTarget* BParModTargetList::GetTarget(int index) noexcept {
    return index >= 0 && index < kNumTargets ? &targets[index] : nullptr;
}

const BModTarget* BParModTargetList::GetTarget(int index) const noexcept {
    return index >= 0 && index < kNumTargets ? &targets[index] : nullptr;
}

const char* BParModTargetList::GetTargetName(int index) const noexcept {
    return index >= 0 && index < kNumTargets ? names[index] : nullptr;
}

bool BParModTargetList::SetTargetName(int index, const char* name) noexcept {
    if (index < 0 || index >= kNumTargets)
        return false;
    if (name == nullptr)
        name = "";
    std::strncpy(names[index], name, kNameSize - 1);
    // strncpy writes no terminator when the source fills the limit, so the last byte is set by
    // hand; longer names are cut to kNameSize - 1 characters.
    names[index][kNameSize - 1] = '\0';
    return true;
}

bool BParModTargetList::RemoveEntry(int index) noexcept {
    const int n = GetCount();
    if (index < 0 || index >= n)
        return false;
    // Moves later entries down to keep the used slots contiguous: with n = 4 and index = 1, slots
    // 2 and 3 go to 1 and 2, then slot 3 is cleared.
    for (int i = index; i + 1 < n; ++i) {
        targets[i].CopyFieldsFrom(targets[i + 1]);
        std::memcpy(names[i], names[i + 1], kNameSize);
    }
    resetFields(targets[n - 1]);
    SetTargetName(n - 1, kNoTarget);
    count = n - 1;
    return true;
}

std::string BParModTargetList::NameOfDescription(const char* description) {
    std::string text = description == nullptr ? "" : description;
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        c = std::isspace(u) ? '_' : static_cast<char>(std::toupper(u));
    }
    return text;
}
