// The preset framework: the factory, the common preset body with its passes over the selected
// groups or buses, the object-body kinds and the in-memory backup that puts a target back after
// a failed load.
#include "Engine/StoredForms/BPreset.h"

#include "Core/BPatchHeaderV42.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

#include <cstdint>
#include <exception>
#include <utility>

namespace {

constexpr std::uint8_t kLevelGroupBit = Preset::kLevelGroup;
constexpr std::uint8_t kLevelInstrumentBit = Preset::kLevelInstrument;

// Tags of one target in a backup.
constexpr std::uint8_t kBackupNone = 0;   // nothing could be kept (the target did not exist)
constexpr std::uint8_t kBackupObject = 1; // the backup object's body
constexpr std::uint8_t kBackupData = 2;   // the kind's own data

std::int64_t PositionOf(OV::GP::Stream& stream)
{
    // The check has to come first, because the next line uses the stream's storage.
    SER::CheckReadable(stream);
    return stream.getStorage()->getPos64();
}

void SeekTo(OV::GP::Stream& stream, std::int64_t position)
{
    stream.getStorage()->seek64(position, OV::GP::IStorage::eSeekBegin);
    // Checked after the move, so a failed seek shows up here and not in a later read.
    SER::CheckReadable(stream);
}

// The passes of a backup or restore readdress the preset; its group index and bus number come
// back when they end.
class TargetScope {
public:
    explicit TargetScope(Preset& preset) : m_preset(preset), m_group(preset.getGroupIdx()), m_bus(preset.getBusNumber())
    {
    }
    // Being a destructor, this also runs when a pass throws, so a backup or restore that fails
    // midway still leaves the preset with its original address.
    ~TargetScope()
    {
        m_preset.setGroupIdx(m_group);
        m_preset.setBusNumber(m_bus);
    }
    // A copy would write the address back a second time, at the end of its own lifetime.
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;

private:
    Preset& m_preset;
    int m_group;
    int m_bus;
};

struct PresetArgs {
    BEngine* engine;
    int programIdx;
    int groupIdx;
    int index;
    int busNumber;
    bool saveSamples;
    bool compressedSamples;
};

// Each kind needs a constructor with these seven arguments in this order; the factory relies on
// that for every location.
template <class Kind>
std::unique_ptr<Preset> Make(const PresetArgs& a)
{
    return std::make_unique<Kind>(a.engine, a.programIdx, a.groupIdx, a.index, a.busNumber, a.saveSamples,
                                  a.compressedSamples);
}

} // namespace

// ---- Preset ----------------------------------------------------------------------------------

std::unique_ptr<Preset> Preset::presetFactory(BEngine* engine, int location, int programIdx, int groupIdx, int index,
                                              int busNumber, bool saveSamples, bool compressedSamples)
{
    // Initialised by position, so the order must follow the members of PresetArgs. Several are
    // plain ints, and a swap would compile unnoticed.
    const PresetArgs args{engine, programIdx, groupIdx, index, busNumber, saveSamples, compressedSamples};
    switch (location) {
    case BEngine::kPresetInsertFX:
        return Make<InsertFXPreset>(args);
    case BEngine::kPresetSendFX:
        return Make<SendFXPreset>(args);
    case BEngine::kPresetIntMod:
        return Make<IntModPreset>(args);
    case BEngine::kPresetTable:
        return Make<TablePreset>(args);
    case BEngine::kPresetSrcMode:
        return Make<SrcModePreset>(args);
    case BEngine::kPresetInsertFXChain:
        return Make<InsertFXChainPreset>(args);
    case BEngine::kPresetSendFXChain:
        return Make<SendFXChainPreset>(args);
    case BEngine::kPresetScript:
        return Make<ScriptPreset>(args);
    case BEngine::kPresetMultiScript:
        return Make<MultiScriptPreset>(args);
    case BEngine::kPresetSnapshot:
        return Make<Snapshot>(args);
    // An unknown location gives null, which the caller has to check for.
    default:
        return nullptr;
    }
}

Preset::Preset(BEngine* engine, int programIdx, int groupIdx, int index, int busNumber, bool saveSamples,
               bool compressedSamples)
    : m_engine(engine), m_programIdx(programIdx), m_groupIdx(groupIdx), m_index(index), m_busNumber(busNumber),
      m_saveSamples(saveSamples), m_compressedSamples(compressedSamples)
{
}

Preset::~Preset() = default;

BProgram* Preset::getProgram() const
{
    // Program indexes from kMultiLevelProgramBase upwards address the multi, which has no program,
    // so they give null just like a missing engine or a negative index.
    if (m_engine == nullptr || m_programIdx < 0 || m_programIdx >= kMultiLevelProgramBase)
        return nullptr;
    return m_engine->GetProgram(m_programIdx);
}

BGroup* Preset::getGroup() const
{
    BProgram* program = getProgram();
    // A negative group index means the preset is not aimed at a group. The insert effect presets
    // use the same sign test to choose between a group's chain and a bus.
    return program != nullptr && m_groupIdx >= 0 ? program->GetGroup(m_groupIdx) : nullptr;
}

// ---- PresetImpl ------------------------------------------------------------------------------

struct PresetImpl::KeptState {
    // Holds one tagged record for each target, in the order readTargets lists them.
    OV::GP::MemoryStream body;
    // The file-name table of the backup's write, for the read that restores it.
    OV::GP::MemoryStream table;
};

void PresetImpl::preWrite(SER::WriteContext& context)
{
    preWriteImpl(context);
}

void PresetImpl::postWrite()
{
    postWriteImpl();
}

void PresetImpl::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    // These two values go ahead of the kind's data so that doRead can hand them to preReadImpl,
    // which may refuse the preset before any of its data is read.
    stream.writeBoolean(containsSurroundPanner());
    stream.writeU8(getAllowedFXLocations());
    doWriteImpl(stream, context);
}

std::vector<PresetImpl::ReadTarget> PresetImpl::readTargets() const
{
    // Works out which places one load writes to: all selected groups, all insert buses, or just
    // the place the preset addresses. Loading, backup and restore share this list, which keeps
    // them working on the same places.
    std::vector<ReadTarget> targets;
    const int levels = getDestination();
    if ((levels & kLevelGroupBit) != 0 && m_groupIdx >= 0) {
        // Every group selected for editing, whatever group the command named.
        if (const BProgram* program = getProgram()) {
            for (int g = 0; g < program->GetNumGroups(); ++g) {
                const BGroup* group = program->GetGroup(g);
                if (group != nullptr && group->selectedForEdit)
                    targets.push_back({g, m_busNumber});
            }
        }
        // The list can be empty here. With no group selected, a group-level load reads no data and
        // changes no target.
        return targets;
    }
    // Only a bus within the insert range is spread over all insert buses, and only while the
    // program has all its buses selected. Any other bus number falls through to the single target
    // below.
    if ((levels & kLevelInstrumentBit) != 0 && m_busNumber >= BInsertBus::kFirstInsertBusNumber &&
        m_busNumber < BInsertBus::kFirstInsertBusNumber + BInsertBus::kNumInsertBuses) {
        const BProgram* program = getProgram();
        if (program != nullptr && program->allBusesSelected) {
            for (int b = 0; b < BInsertBus::kNumInsertBuses; ++b)
                targets.push_back({m_groupIdx, BInsertBus::kFirstInsertBusNumber + b});
            return targets;
        }
    }
    targets.push_back({m_groupIdx, m_busNumber});
    return targets;
}

void PresetImpl::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version != 1)
        throw SER::BUnknownVersion();
    const bool panner = stream.readBoolean();
    const std::uint8_t allowed = stream.readU8();
    // Each pass starts again from this position. With groups 1 and 4 selected, the same data is
    // read twice, once into each.
    const std::int64_t data = PositionOf(stream);
    // The passes leave the preset addressing the last target read, as a later step expects.
    for (const ReadTarget& target : readTargets()) {
        m_groupIdx = target.groupIdx;
        m_busNumber = target.busNumber;
        SeekTo(stream, data);
        // A refusal for a later target comes when earlier targets are already loaded. Undoing
        // those needs the state taken beforehand by keepTargetState.
        preReadImpl(panner, allowed);
        doReadImpl(stream, context);
        postReadImpl();
    }
}

void PresetImpl::backupTarget(OV::GP::MemoryStream& out, SER::WriteContext& context)
{
    // Here the address has to come back afterwards, unlike in doRead, because a load that follows
    // must start from the place the command named.
    TargetScope scope(*this);
    for (const ReadTarget& target : readTargets()) {
        m_groupIdx = target.groupIdx;
        m_busNumber = target.busNumber;
        // A kind that offers a backup object is kept through it, which can be wider than what the
        // preset stores: the insert effect preset backs up its whole chain. No size is written for
        // it, and the restore relies on the object's read to end where the next tag begins.
        if (SER::BSerializable* object = getBackupObject()) {
            out.writeU8(kBackupObject);
            SER::Write(out, *object, context);
            continue;
        }
        // The kind's data of a target that does not exist cannot be written: the tag says so.
        OV::GP::MemoryStream data;
        if (!data.init(OV::GP::IStorage::eAccessReadWrite, 1024, 1.5f))
            throw SER::BStreamBadWrite();
        // The data goes into a scratch stream first. If the kind throws partway, `out` has
        // received nothing yet and can still take a clean kBackupNone tag.
        try {
            doWriteImpl(data, context);
        } catch (const SER::BWrongValue&) {
            out.writeU8(kBackupNone);
            continue;
        }
        SER::CheckWritable(data);
        // Writing began at 0, so the position is also the number of bytes written. The stream is
        // then rewound for the copy.
        const std::int64_t size = data.getStorage()->getPos64();
        out.writeU8(kBackupData);
        out.writeU32(static_cast<std::uint32_t>(size));
        data.getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
        for (std::int64_t i = 0; i < size; ++i)
            out.writeU8(data.readU8());
    }
    SER::CheckWritable(out);
}

void PresetImpl::restoreTarget(OV::GP::MemoryStream& in, SER::ReadContext& context)
{
    TargetScope scope(*this);
    // Records carry no address and are matched to targets by order alone. The group and bus
    // selection must therefore be the same as when the backup was made.
    for (const ReadTarget& target : readTargets()) {
        m_groupIdx = target.groupIdx;
        m_busNumber = target.busNumber;
        const std::uint8_t tag = in.readU8();
        SER::CheckReadable(in);
        switch (tag) {
        case kBackupObject: {
            SER::BSerializable* object = getBackupObject();
            // The backup found an object here, so its absence now means the target has changed
            // since, and the restore gives up.
            if (object == nullptr)
                throw SER::BWrongValue();
            SER::Read(in, *object, context);
            break;
        }
        case kBackupData: {
            const std::uint32_t size = in.readU32();
            // Taken right after the size field, so it marks the end of the data. With the tag at
            // 5, the size takes 6 to 9 and the data starts at 10; a size of 120 puts the next tag
            // at 130.
            const std::int64_t end = PositionOf(in) + size;
            doReadImpl(in, context);
            // The next target's tag follows the whole data, however much of it the kind read.
            SeekTo(in, end);
            break;
        }
        // Nothing was kept for this target, so nothing is read back, and the next tag follows
        // directly.
        default:
            break;
        }
        // Runs for every record, whatever its tag, so that the objects built from the target are
        // made again after a failed load. preReadImpl is not called on this path.
        postReadImpl();
    }
}

bool PresetImpl::keepTargetState()
{
    // Dropped first, so a failed attempt cannot leave an older state behind for restoreTargetState
    // to use.
    m_keptState.reset();
    auto kept = std::make_shared<KeptState>();
    if (!kept->body.init(OV::GP::IStorage::eAccessReadWrite, 4096, 1.5f) ||
        !kept->table.init(OV::GP::IStorage::eAccessReadWrite, 1024, 1.5f))
        return false;
    try {
        // Paths as they are: the restore resolves nothing against any folder.
        SER::WriteContext context(m_engine, BFileName(), 0, 0, 0);
        backupTarget(kept->body, context);
        // The same context serves both steps, and the table is stored second because writing the
        // body is what fills it.
        context.StoreFNTableImpl(kept->table);
        SER::CheckWritable(kept->table);
    } catch (const std::exception&) {
        return false;
    }
    // Handed over only when both streams are complete; every failure above leaves the member null.
    m_keptState = std::move(kept);
    return true;
}

bool PresetImpl::restoreTargetState()
{
    if (!m_keptState)
        return false;
    // Taking the state out makes the restore a one-time step: a second call finds nothing and
    // returns false.
    const std::shared_ptr<KeptState> kept = std::move(m_keptState);
    try {
        SER::ReadContext context(m_engine, BFileName(), 0, 0, BPatchHeaderV42::GetCurAppVersion());
        // Both streams were left at their ends by the write, so each is rewound before reading.
        // The table goes first because the objects in the body may refer to its names.
        kept->table.getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
        context.RetrieveFNTableImpl(kept->table);
        const int programIdx = getProgramIdx();
        // A slot spans 128 consecutive program indexes, so program 300 belongs to slot 2. The
        // multi belongs to no slot and gets -1.
        context.currentSlot = programIdx >= kMultiLevelProgramBase ? -1 : programIdx / 128;
        context.currentProgramIndex = programIdx;
        kept->body.getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
        restoreTarget(kept->body, context);
    } catch (const std::exception&) {
        // Targets restored before the exception stay restored; the rest keep what the failed load
        // left in them.
        return false;
    }
    return true;
}

// ---- BSerializablePreset ---------------------------------------------------------------------

void BSerializablePreset::doWriteImpl(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const SER::BSerializable* object = getObject();
    // backupTarget relies on this exception type: it catches BWrongValue and records the target as
    // one that does not exist.
    if (object == nullptr)
        throw SER::BWrongValue();
    SER::Write(stream, *object, context);
}

void BSerializablePreset::doReadImpl(OV::GP::Stream& stream, SER::ReadContext& context)
{
    SER::BSerializable* object = getObject();
    // An object that the load has to create must exist by now, so creating it is the task of
    // preReadImpl.
    if (object == nullptr)
        throw SER::BWrongValue();
    SER::Read(stream, *object, context);
}
