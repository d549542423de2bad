// Stand-in for the snapshot preset kind, which is built elsewhere, so that the factory links: it
// has no object, so saving or loading it fails. Removed when the real kind lands.
#include "Engine/StoredForms/BPreset.h"

struct Snapshot::Own {};

Snapshot::Snapshot(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
                   bool compressedSamples)
    : BSerializablePreset(engine, programIdx, groupIdx, index, busNumber, saveSamples, compressedSamples)
{
}
Snapshot::~Snapshot() = default;
SER::BSerializable* Snapshot::getObject() const { return nullptr; }
