// The snapshot preset: an instrument's snapshot stored as a preset; a preset without an
// instrument (negative program index) holds a free snapshot of its own.
#include "Engine/StoredForms/BPreset.h"

#include "Engine/Model/BProgram.h"
#include "Engine/Model/BSnapshot.h"

struct Snapshot::Own {
    BSnapshot snapshot{nullptr};
};

Snapshot::Snapshot(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
                   bool compressedSamples)
    : BSerializablePreset(engine, programIdx, groupIdx, index, busNumber, saveSamples, compressedSamples)
{
    if (programIdx < 0)
        m_own = std::make_unique<Own>();
}

Snapshot::~Snapshot() = default;

SER::BSerializable* Snapshot::getObject() const
{
    if (m_own)
        return &m_own->snapshot;
    BProgram* program = getProgram();
    return program != nullptr ? &program->snapshot : nullptr;
}
