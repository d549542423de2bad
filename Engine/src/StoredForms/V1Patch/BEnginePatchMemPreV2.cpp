// A version-1 patch file image in memory (older host chunks hold whole patch files): read into
// the multi by the version-1 reader under the caller's loading guards.
#include "Engine/EngineCore/BEngine.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/StoredForms/BPatchParser.h"
#include "ReadPatchImagePreV2.h"

#include <cstdint>
#include <cstring>

int ReadPatchImagePreV2(BEngine& engine, const void* data, int bytes, bool silent)
{
    if (data == nullptr || bytes < BPatchParser::kHeaderSize)
        return SER::eSerNoPatchData;
    std::uint32_t magic = 0;
    std::memcpy(&magic, data, sizeof magic);
    const bool isBank = magic == BPatchParser::kBankMagic || magic == BPatchParser::kBankStreamingMagic ||
                        __builtin_bswap32(magic) == BPatchParser::kBankMagic ||
                        __builtin_bswap32(magic) == BPatchParser::kBankStreamingMagic;
    BPatchParser reader(&engine);
    switch (reader.ReadPatchMem(data, bytes, isBank, -1, !silent)) {
    case eTextPatchOk:
        return SER::eSerSuccess;
    case 2:
        return SER::eSerReadFailure;
    case eTextPatchWrongKind:
        return SER::eSerWrongFileType;
    case eTextPatchNewerVersion:
        return SER::eSerNewerApplicationNeeded;
    case eTextPatchCancelled:
        return SER::eSerUserAbort;
    case eTextPatchMergeDidNotFit:
        return SER::eSerMergeDidNotFit;
    default:
        return SER::eSerFileCorrupt;
    }
}
