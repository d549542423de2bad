// The patch-data readers and the choice between them.
#include "Engine/Serialization/BinPatchData.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/PresetChunk.h"

namespace SER {

// Loading takes place in the constructors, so a returned object may still have failed and its
// m_errorCode tells. An unknown header version gives null instead of an object.
std::unique_ptr<BinPatchData> BinPatchData::getPatchData(int headerVersion, BEngine* engine, const BFileName& file,
                                                         OV::SOUND::SoundInfo2* soundInfo)
{
    switch (headerVersion) {
    case BCheckPatchHeader::kGenCurrent:
        return std::make_unique<T42BinPatchData>(engine, file, soundInfo);
    case BCheckPatchHeader::kGenItemContainer:
        return std::make_unique<T43BinPatchData>(engine, file, soundInfo);
    default:
        return nullptr;
    }
}

BinPatchData::~BinPatchData() = default;

T42BinPatchData::T42BinPatchData(BEngine* engine, const BFileName& file, OV::SOUND::SoundInfo2* soundInfo)
    : BinPatchData(engine)
{
    // Without an engine nothing is opened and m_errorCode keeps the value the base class gave it.
    if (engine == nullptr)
        return;
    if (m_file.Open(file, false, false, 0) != BFile::kOk || !m_file.IsOpen()) {
        m_errorCode = eSerNoPatchData;
        return;
    }
    // The engine fills m_header and m_stream from the open file, which stays open until the
    // destructor closes it.
    m_errorCode = engine->ExtractPatchData(m_file, m_header, m_stream, soundInfo);
}

T42BinPatchData::~T42BinPatchData()
{
    m_file.Close();
}

// The repository is created ahead of the engine check, so the getters below can dereference it
// even when nothing was loaded.
T43BinPatchData::T43BinPatchData(BEngine* engine, const BFileName& file, OV::SOUND::SoundInfo2* soundInfo)
    : BinPatchData(engine), m_repository(std::make_unique<BOVSRepository>())
{
    if (engine == nullptr)
        return;
    const OV::SOUND::ResultType loaded = m_repository->load(file.ToGPFileName());
    // Only a file that cannot be opened counts as having no patch data here; every other load
    // failure is reported as corrupt.
    if (loaded.getValue() == OV::SOUND::ResultType::eCannotOpen) {
        m_errorCode = eSerNoPatchData;
        return;
    }
    // A tree cut short or damaged is a corrupt file, not a file of some other kind.
    if (!loaded) {
        m_errorCode = eSerFileCorrupt;
        return;
    }
    // The container loaded well but holds no preset.
    if (m_repository->getPreset() == nullptr) {
        m_errorCode = eSerNoPatchData;
        return;
    }
    m_errorCode = engine->ExtractPatchData(*m_repository, m_header, soundInfo);
    if (m_errorCode != eSerSuccess)
        return;
    // A preset without a chunk leaves m_stream unset by this constructor while m_errorCode still
    // says success.
    if (const OV::SOUND::PresetChunk* chunk = m_repository->getPreset()->getPresetChunk())
        m_stream = chunk->getReadAccess(true);
}

T43BinPatchData::~T43BinPatchData() = default;

// The result points into the preset held by m_repository, so it must not outlive this object; null
// without a preset.
const OV::SOUND::ControllerGroupCollection* T43BinPatchData::getCtrlAssignments() const
{
    const BOVSoundPreset* preset = m_repository->getPreset();
    return preset != nullptr ? preset->getControllerGroups() : nullptr;
}

// Points into the preset as well, with the same lifetime.
const OV::SOUND::ItemUuid* T43BinPatchData::getUuid() const
{
    const BOVSoundPreset* preset = m_repository->getPreset();
    return preset != nullptr ? &preset->getUuid() : nullptr;
}

} // namespace SER
