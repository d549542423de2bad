// The patch-data readers and the choice between them.
#include "Engine/Serialization/BinPatchData.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"

namespace SER {

std::unique_ptr<BinPatchData> BinPatchData::getPatchData(int headerVersion, BEngine* engine, const BFileName& file,
                                                         OV::SOUND::SoundInfo2* soundInfo)
{
    switch (headerVersion) {
    case BCheckPatchHeader::kGenCurrent:
        return std::make_unique<T42BinPatchData>(engine, file, soundInfo);
    case BCheckPatchHeader::kGenItemContainer:
        // Needs the reader of the item container, which is not part of this program yet.
        return nullptr;
    default:
        return nullptr;
    }
}

BinPatchData::~BinPatchData() = default;

T42BinPatchData::T42BinPatchData(BEngine* engine, const BFileName& file, OV::SOUND::SoundInfo2* soundInfo)
    : BinPatchData(engine)
{
    if (engine == nullptr)
        return;
    if (m_file.Open(file, false, false, 0) != BFile::kOk || !m_file.IsOpen()) {
        m_errorCode = eSerNoPatchData;
        return;
    }
    m_errorCode = engine->ExtractPatchData(m_file, m_header, m_stream, soundInfo);
}

T42BinPatchData::~T42BinPatchData()
{
    m_file.Close();
}

} // namespace SER
