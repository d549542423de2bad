// Container patch bodies: the chunk tree as the preset chunk of a repository's preset, the
// 222-byte header as the copy in the preset's header item. The header's checksum covers the
// uncompressed chunk tree (the container compresses it), its hash the header itself.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BPatchHeaderV42.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "gp/Hash.h"

#include <cstddef>
#include <cstdint>

namespace {

std::uint32_t ChunkChecksum(const OV::SOUND::PresetChunk& chunk)
{
    const std::uint8_t* data = chunk.getBinaryChunk();
    if (data == nullptr)
        return 0; // the checksum of no bytes
    return crc32_fast(data, static_cast<std::size_t>(chunk.getSize()), 0);
}

} // namespace

bool BEngine::WritePatchData(BOVSRepository& repository, BPatchHeaderV42& header,
                             const OV::SOUND::SoundInfo2* soundInfo) const
{
    BOVSoundPreset* preset = repository.getPreset();
    BOVSoundHeader* copy = preset != nullptr ? preset->getSoundHeader() : nullptr;
    // Without a place for the header the saved container could never be read back.
    if (copy == nullptr)
        return false;
    header.SetRequiredVersion(BPatchHeaderV42::kRequiredReaderVersion);
    if (const OV::SOUND::PresetChunk* chunk = preset->getPresetChunk())
        header.SetBodyChecksum(ChunkChecksum(*chunk));
    // Last, so that the hash covers the fields just set.
    header.CalcHashSum();
    copy->setPatchHeader(header);
    if (soundInfo != nullptr && preset->getSoundInfo() != nullptr)
        preset->setSoundInfo(*soundInfo);
    return true;
}

int BEngine::ExtractPatchData(BOVSRepository& repository, BPatchHeaderV42& header, OV::SOUND::SoundInfo2* soundInfo)
{
    const BOVSoundPreset* preset = repository.getPreset();
    const BOVSoundHeader* copy = preset != nullptr ? preset->getSoundHeader() : nullptr;
    if (copy == nullptr)
        return SER::eSerNoPatchData;
    copy->getPatchHeader(header);
    if (header.IsByteSwapped())
        header.SwapByteOrder();
    if (header.GetSecondMagic() != BPatchHeaderV42::kSecondMagic)
        return SER::eSerNoPatchData;
    if (!header.CheckHashSum())
        return SER::eSerFileCorrupt;
    const OV::SOUND::PresetChunk* chunk = preset->getPresetChunk();
    if (chunk == nullptr)
        return SER::eSerFileCorrupt;
    if (ChunkChecksum(*chunk) != header.GetBodyChecksum())
        return SER::eSerFileCorrupt;
    if (header.GetRequiredVersion() > BPatchHeaderV42::GetCurAppVersion())
        return SER::eSerNewerApplicationNeeded;
    if (soundInfo != nullptr) {
        if (const OV::SOUND::SoundInfo2* stored = preset->getSoundInfo())
            *soundInfo = *stored;
    }
    return SER::eSerSuccess;
}
