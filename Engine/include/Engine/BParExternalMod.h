#pragma once
// BParExternalMod: parameter block of one external modulator of a group (a MIDI or constant
// source, or a zone envelope). Allocated from the global real-time pool and owned by the group's
// external-modulator array; edited on the control thread.

#include "Engine/BExternalModSource.h"
#include "Engine/BParModBase.h"

#include <cstdint>


class BParExternalMod : public BParModBase {
public:
    enum Kind : std::int32_t { kindExternal = 1, kindZoneEnvelope = 2 };

    static constexpr std::uint16_t kVersion = 0x101;

    BParExternalMod() noexcept { ResetParameters(); }
    BParExternalMod(const BParExternalMod& other) noexcept = default;
    BParExternalMod& operator=(const BParExternalMod& other) noexcept = default;
    ~BParExternalMod() override = default;

    // Class id -1, name "<none>", targets reset, kind external source, source none, version 0x101.
    void ResetParameters() noexcept;
    // [control] A version-1 external modulator (kind external source); returns the tags
    // recognised.
    int PrsSetExtModPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);

    // At least one of its first count entries names a target, and it is a zone envelope or an
    // external source with a source.
    bool IsInUse() const noexcept {
        return targetList.HasAnyTarget() &&
               (kind == kindZoneEnvelope || (kind == kindExternal && source != BExternalModSource::none));
    }

    std::int32_t kind = kindExternal;
    std::int32_t source = BExternalModSource::none;
    std::uint8_t ccNumber = 0;
    std::uint16_t version = kVersion;
    std::int32_t classId = -1;
    bool bypass = false;
    std::int16_t initialValue = 0;
};
