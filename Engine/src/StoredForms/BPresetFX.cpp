// The effect presets: one insert effect (group slot, bus chain slot or a master effect of the
// multi), one send effect, a whole insert chain and the send chain. Saving copies the impulse
// responses of convolution effects beside the preset when samples go with it; loading refuses
// effects the target level does not offer and rebuilds the chain's objects afterwards.
#include "Engine/StoredForms/BPreset.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BParameterArraySer.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace {

// Allowed-location bits of the preset body.
constexpr std::uint8_t kAllowGroup = 0x01;      // group insert chains
constexpr std::uint8_t kAllowInstrument = 0x02; // instrument insert, main and bus chains
constexpr std::uint8_t kAllowSend = 0x04;       // send effects
constexpr std::uint8_t kAllowMulti = 0x08;      // master effects of the multi
constexpr std::uint8_t kAllowAll = 0x0f;

constexpr const char* kIRSamplesFolder = "IR Samples";

bool Offers(std::span<const BParFX::OfferedEffect> list, std::int32_t type)
{
    return std::any_of(list.begin(), list.end(), [type](const BParFX::OfferedEffect& e) { return e.type == type; });
}

// The chains an effect type may go to.
std::uint8_t AllowedLocationsOf(std::int32_t type)
{
    // A type that none of the lists offers ends with no bits, and a preset holding it is then
    // refused wherever the bits are checked.
    std::uint8_t bits = 0;
    if (Offers(BParFX::s_idsFXGrpInserts, type))
        bits |= kAllowGroup;
    // Instrument inserts and the master chain share one bit, so being offered in either list is
    // enough.
    if (Offers(BParFX::s_idsFXPgmInserts, type) || Offers(BParFX::s_idsFXPgmMaster, type))
        bits |= kAllowInstrument;
    if (Offers(BParFX::s_idsFXPgmSends, type))
        bits |= kAllowSend;
    if (Offers(BParFX::s_idsFXOutInserts, type))
        bits |= kAllowMulti;
    return bits;
}

bool HoldsEffect(const BParFX* fx) noexcept
{
    // A slot can have a block and still be empty, when the block's type is typeNone.
    return fx != nullptr && fx->effectType != BParFX::typeNone;
}

// The places a chain lets all its effects go (every place for an empty chain).
template <int N>
std::uint8_t AllowedLocationsOfChain(const BParameterArraySer<BParFX, N>& chain)
{
    // Each effect can only remove bits. One allowed in groups and instruments (0x03) next to one
    // allowed in instruments only (0x02) leaves 0x02 for the chain.
    std::uint8_t bits = kAllowAll;
    for (int i = 0; i < N; ++i)
        if (const BParFX* fx = chain.Get(i); HoldsEffect(fx))
            bits &= AllowedLocationsOf(fx->effectType);
    return bits;
}

// `except` names a slot to ignore, normally the one about to be overwritten; -1 matches no slot,
// so the whole chain counts.
template <int N>
bool ChainHoldsPanner(const BParameterArraySer<BParFX, N>& chain, int except)
{
    for (int i = 0; i < N; ++i)
        if (const BParFX* fx = chain.Get(i); i != except && fx != nullptr && fx->effectType == BParFX::typeSurroundPanner)
            return true;
    return false;
}

// The multi's selected master effect; null when the selection names none.
BParFX* SelectedMasterFX(const BEngine* engine, int* partitionOut = nullptr, int* slotOut = nullptr)
{
    BBank* bank = engine != nullptr ? engine->GetBank() : nullptr;
    if (bank == nullptr || bank->busFXSelection < 0)
        return nullptr;
    // The selection packs two numbers: the slot in the low eight bits and the partition above
    // them. 0x203 means partition 2, slot 3. The partition cannot be negative, because negative
    // selections were turned away above.
    const int partition = bank->busFXSelection >> 8;
    const int slot = bank->busFXSelection & 0xff;
    if (partition >= BOutputConfiguration::kMaxPartitions || slot >= BOutputConfiguration::kNumFXSlots)
        return nullptr;
    // The out values are set only on success, so a caller's initial values survive a null result.
    if (partitionOut != nullptr)
        *partitionOut = partition;
    if (slotOut != nullptr)
        *slotOut = slot;
    // Points into the bank's own array, so a valid selection always has a block, even when that
    // block holds no effect.
    return &bank->outputConfiguration.partitions[partition].fx[slot];
}

// The copy is made under a name of its own beside the final one and renamed over it, so that a
// failed copy never leaves half a file under the name the preset refers to. `compressed`: the
// response is written as a compressed-wave file instead of copied.
bool WriteCopy(const BFileName& copy, const BFileName& source, bool compressed)
{
    // The temporary name derives from the final path, which keeps the later step a plain rename
    // within the same folder.
    BFileName partial = copy;
    partial.AppendToLastSegment("~tmp__", true, true);
    bool written = false;
    if (compressed) {
        BSample sample(source);
        // Both calls report success as 0, and nothing is written when the load fails.
        written = sample.LoadSample(false, nullptr, nullptr) == 0 && sample.WriteSampleOCW(partial) == 0;
    } else {
        written = BFile::Duplicate(partial, source);
    }
    // The new name comes first and the existing file second, as in the Duplicate call above.
    if (written && BFile::RenameFile(copy, partial) == 0)
        return true;
    // Reached when either the copy or the rename failed. In both cases the temporary file goes and
    // the final name is left alone.
    BFile::RemoveFile(partial);
    return false;
}

// A convolution effect's impulse response goes into "IR Samples" beside the preset file; the
// block writes that copy's path (savePath) until the write ends. Responses inside a monolith stay
// where they are: the preset refers to them there.
void CopyImpulseResponse(BParFX* fx, const SER::WriteContext& context, bool compressed)
{
    // Accepts null and effects of other types, so the chain version can pass its slots without
    // checking them.
    if (fx == nullptr || fx->effectType != BParFX::typeConvolution || fx->irc.irFile.IsEmpty())
        return;
    const BFileName& source = fx->irc.irFile;
    const unsigned type = source.GetPathType();
    if (type == BFileName::kPathInMonolith || type == BFileName::kPathInContainer)
        return;
    // The folder is built from the write context's reference path, which must therefore name the
    // place the preset is saved to.
    BFileName folder = context.referencePath;
    folder.Concat(BFileName(kIRSamplesFolder, true));
    // Created only when there is a response to copy, so a preset without one leaves no empty
    // folder.
    if (!BFile::PathIsFolder(folder) && BFolder::Create(folder, false) != 0)
        throw SER::BStreamBadWrite();
    BFileName copy = folder;
    copy.Concat(source.GetFileNameWithoutPath());
    // A compressed-wave response is copied as it is.
    compressed = compressed && source.GetExtensionUnicode(true) != "OCW";
    // By now `compressed` is true only for a response that still needs converting: hall.wav is
    // stored as hall.ocw, while hall.ocw keeps its name and is duplicated.
    if (compressed && !copy.ExchangeExtension("ocw", -1))
        throw SER::BStreamBadWrite();
    // Saving the preset again beside its own copy keeps the file.
    if (!copy.IsEqual(source) && !WriteCopy(copy, source, compressed))
        throw SER::BStreamBadWrite();
    // Set last, so the path refers to a copy that exists. It has to be cleared again once the
    // write is over, which the postWriteImpl methods do.
    fx->irc.savePath = copy;
}

void ForgetImpulseResponseCopy(BParFX* fx) noexcept
{
    if (fx != nullptr)
        fx->irc.savePath = BFileName();
}

template <int N>
void CopyImpulseResponses(BParameterArraySer<BParFX, N>& chain, const SER::WriteContext& context, bool compressed)
{
    // When one copy throws, the slots before it already have their savePath set, and the remaining
    // slots are not attempted.
    for (int i = 0; i < N; ++i)
        CopyImpulseResponse(chain.Get(i), context, compressed);
}

template <int N>
void ForgetImpulseResponseCopies(BParameterArraySer<BParFX, N>& chain) noexcept
{
    for (int i = 0; i < N; ++i)
        ForgetImpulseResponseCopy(chain.Get(i));
}

// The insert chain of a preset's instrument-level target: bus 1, 3..18 or 20.
BInsertBus* BusOf(const Preset& preset)
{
    BProgram* program = preset.getProgram();
    return program != nullptr ? program->GetBusByNumber(preset.getBusNumber()) : nullptr;
}

// Finds the chain from the preset's address. The multi has none here, a group index of 0 or more
// selects that group's chain whatever the bus number says, and otherwise the bus number decides.
// Null means the addressed place does not exist.
BParameterArraySer<BParFX, BInsertBus::kNumSlots>* InsertChainOf(const Preset& preset)
{
    if (preset.getProgramIdx() >= Preset::kMultiLevelProgramBase)
        return nullptr;
    if (preset.getGroupIdx() >= 0) {
        BGroup* group = preset.getGroup();
        return group != nullptr ? &group->effects : nullptr;
    }
    BInsertBus* bus = BusOf(preset);
    return bus != nullptr ? &bus->fxParams : nullptr;
}

// The effect objects of the chain the preset wrote follow its blocks.
void RebuildInsertChain(const Preset& preset, bool pannerLoaded)
{
    BEngine* engine = preset.getEngine();
    // For the multi, only the selected master slot is rebuilt. The function returns here because
    // the steps below need a program.
    if (preset.getProgramIdx() >= Preset::kMultiLevelProgramBase) {
        int partition = 0;
        int slot = 0;
        if (SelectedMasterFX(engine, &partition, &slot) != nullptr)
            engine->GetBank()->UpdateTemplates(false, false, true, partition, slot, true);
        return;
    }
    BProgram* program = preset.getProgram();
    if (program == nullptr)
        return;
    // Tested in the same order as in InsertChainOf, so the chain that is rebuilt is the chain that
    // was read.
    if (preset.getGroupIdx() >= 0) {
        if (BGroup* group = preset.getGroup())
            group->UpdateTemplates(true, false, false, true);
    } else if (preset.getBusNumber() == BProgram::kMasterFXBusNumber) {
        // The master effect bus is rebuilt by the program itself and must be caught before the
        // general bus case.
        program->UpdateTemplatesMFX(false, false, true, -1);
    } else if (BInsertBus* bus = BusOf(preset)) {
        // As an effect inserted by hand: channels, the bus's objects, then the latencies.
        program->SetNumChannels(program->numChannels);
        bus->UpdateTemplatesFX(false, false, true, -1, false);
        program->UpdateLatencyCompensation(false);
    }
    // Done last, after the effect objects have been rebuilt, and only when the preset said it
    // contained a surround panner.
    if (pannerLoaded && engine != nullptr)
        engine->UpdateFXChannelConfiguration(preset.getProgramIdx(), preset.getGroupIdx());
}

} // namespace

// ---- one insert effect -----------------------------------------------------------------------

SER::BSerializable* InsertFXPreset::getObject() const
{
    if (getProgramIdx() >= kMultiLevelProgramBase)
        return SelectedMasterFX(getEngine());
    // Gives null for an empty slot too, so a load must create the block in preReadImpl before this
    // is used for reading.
    auto* chain = InsertChainOf(*this);
    return chain != nullptr ? chain->Get(getIndex()) : nullptr;
}

SER::BSerializable* InsertFXPreset::getBackupObject() const
{
    // A master slot always has its block, so keeping that one effect is enough. A slot of an
    // insert chain may be empty and be created by the load, so the whole chain is kept and can
    // bring the empty slot back.
    if (getProgramIdx() >= kMultiLevelProgramBase)
        return SelectedMasterFX(getEngine());
    return InsertChainOf(*this);
}

bool InsertFXPreset::checkPreConditionsForSave()
{
    return HoldsEffect(static_cast<BParFX*>(getObject()));
}

bool InsertFXPreset::containsSurroundPanner() const
{
    const auto* fx = static_cast<const BParFX*>(getObject());
    return fx != nullptr && fx->effectType == BParFX::typeSurroundPanner;
}

std::uint8_t InsertFXPreset::getAllowedFXLocations() const
{
    const auto* fx = static_cast<const BParFX*>(getObject());
    // An empty slot reports no location at all, and preReadImpl then refuses such a preset at
    // every level.
    return HoldsEffect(fx) ? AllowedLocationsOf(fx->effectType) : 0;
}

void InsertFXPreset::preWriteImpl(SER::WriteContext& context)
{
    // Without saved samples no copy is made and savePath stays unset by this step.
    if (getSaveSamples())
        CopyImpulseResponse(static_cast<BParFX*>(getObject()), context, getCompressedSamples());
}

void InsertFXPreset::postWriteImpl()
{
    ForgetImpulseResponseCopy(static_cast<BParFX*>(getObject()));
}

void InsertFXPreset::preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations)
{
    // Remembered for postReadImpl. A restore calls postReadImpl without coming through here, so it
    // uses the flag of the last load.
    m_pannerLoaded = containsSurroundPanner;
    if (getProgramIdx() >= kMultiLevelProgramBase) {
        int partition = 0;
        int slot = 0;
        BParFX* fx = SelectedMasterFX(getEngine(), &partition, &slot);
        if ((allowedLocations & kAllowMulti) == 0 || fx == nullptr)
            throw SER::BWrongValue();
        // A partition takes one surround panner at most. The selected slot is left out of the
        // search, so a panner may replace a panner.
        if (containsSurroundPanner) {
            const auto& partitionFX = getEngine()->GetBank()->outputConfiguration.partitions[partition].fx;
            for (int i = 0; i < BOutputConfiguration::kNumFXSlots; ++i)
                if (i != slot && partitionFX[i].effectType == BParFX::typeSurroundPanner)
                    throw SER::BWrongValue();
        }
        // Comes after all the checks, so a refused preset leaves the effect in the slot unchanged.
        fx->ResetParameters();
        return;
    }
    const bool groupLevel = getGroupIdx() >= 0;
    // The bit to test depends on the target: a group needs kAllowGroup, any bus needs
    // kAllowInstrument. A preset with bits 0x02 loads into a bus but not into a group.
    if ((allowedLocations & (groupLevel ? kAllowGroup : kAllowInstrument)) == 0)
        throw SER::BWrongValue();
    auto* chain = InsertChainOf(*this);
    if (chain == nullptr || !chain->InRange(getIndex()))
        throw SER::BWrongValue();
    // The same limit of one panner as for the multi, applied to this chain with the slot to be
    // overwritten exempt.
    if (containsSurroundPanner && ChainHoldsPanner(*chain, getIndex()))
        throw SER::BWrongValue();
    BParFX* fx = chain->Get(getIndex());
    // Creates the block when the slot is empty. If that fails too, it is reported as a read
    // failure and not as a wrong value, since the preset itself was acceptable.
    if (fx == nullptr && (fx = chain->Create(getIndex())) == nullptr)
        throw SER::BStreamBadRead();
    fx->ResetParameters();
}

void InsertFXPreset::postReadImpl()
{
    RebuildInsertChain(*this, m_pannerLoaded);
}

// ---- one send effect -------------------------------------------------------------------------

SER::BSerializable* SendFXPreset::getObject() const
{
    BProgram* program = getProgram();
    return program != nullptr ? program->sendFXPars.Get(getIndex()) : nullptr;
}

SER::BSerializable* SendFXPreset::getBackupObject() const
{
    BProgram* program = getProgram();
    // The whole send chain is kept and not just one slot, because a load may create the block of a
    // slot that was empty.
    return program != nullptr ? &program->sendFXPars : nullptr;
}

bool SendFXPreset::checkPreConditionsForSave()
{
    return HoldsEffect(static_cast<BParFX*>(getObject()));
}

bool SendFXPreset::containsSurroundPanner() const
{
    const auto* fx = static_cast<const BParFX*>(getObject());
    return fx != nullptr && fx->effectType == BParFX::typeSurroundPanner;
}

std::uint8_t SendFXPreset::getAllowedFXLocations() const
{
    const auto* fx = static_cast<const BParFX*>(getObject());
    // Goes by the effect's type and not by where it sits now, so a preset saved from a send slot
    // can also carry the insert bits.
    return HoldsEffect(fx) ? AllowedLocationsOf(fx->effectType) : 0;
}

void SendFXPreset::preWriteImpl(SER::WriteContext& context)
{
    // The copy must exist before the body is written, because the block stores the path held in
    // savePath.
    if (getSaveSamples())
        CopyImpulseResponse(static_cast<BParFX*>(getObject()), context, getCompressedSamples());
}

void SendFXPreset::postWriteImpl()
{
    ForgetImpulseResponseCopy(static_cast<BParFX*>(getObject()));
}

void SendFXPreset::preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations)
{
    (void)containsSurroundPanner;
    BProgram* program = getProgram();
    // The program is tested before its chain is used, so the order of these conditions matters.
    if ((allowedLocations & kAllowSend) == 0 || program == nullptr || !program->sendFXPars.InRange(getIndex()))
        throw SER::BWrongValue();
    BParFX* fx = program->sendFXPars.Get(getIndex());
    // As for insert effects, an empty slot gets a block here, so that getObject has something to
    // read into.
    if (fx == nullptr && (fx = program->sendFXPars.Create(getIndex())) == nullptr)
        throw SER::BStreamBadRead();
    fx->ResetParameters();
}

void SendFXPreset::postReadImpl()
{
    if (BProgram* program = getProgram())
        program->UpdateTemplatesSFX(false, false, true, -1);
}

// ---- a whole insert chain --------------------------------------------------------------------

SER::BSerializable* InsertFXChainPreset::getObject() const
{
    // The chain itself is the stored object, so empty slots are part of what is saved and the slot
    // index plays no role.
    return InsertChainOf(*this);
}

bool InsertFXChainPreset::containsSurroundPanner() const
{
    const auto* chain = InsertChainOf(*this);
    return chain != nullptr && ChainHoldsPanner(*chain, -1);
}

std::uint8_t InsertFXChainPreset::getAllowedFXLocations() const
{
    const auto* chain = InsertChainOf(*this);
    // An existing but empty chain allows every place, while a missing chain allows none.
    return chain != nullptr ? AllowedLocationsOfChain(*chain) : 0;
}

void InsertFXChainPreset::preWriteImpl(SER::WriteContext& context)
{
    auto* chain = InsertChainOf(*this);
    if (getSaveSamples() && chain != nullptr)
        CopyImpulseResponses(*chain, context, getCompressedSamples());
}

void InsertFXChainPreset::postWriteImpl()
{
    // Looks the chain up again from the preset's address, so that address must not change between
    // preWriteImpl and this call.
    if (auto* chain = InsertChainOf(*this))
        ForgetImpulseResponseCopies(*chain);
}

void InsertFXChainPreset::preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations)
{
    m_pannerLoaded = containsSurroundPanner;
    // The multi offers single master effects but no insert chain to load into.
    if (getProgramIdx() >= kMultiLevelProgramBase)
        throw SER::BWrongValue();
    const bool groupLevel = getGroupIdx() >= 0;
    // The bits were combined over the whole chain when saving, so a single effect the target level
    // does not offer is enough to refuse all of it.
    if ((allowedLocations & (groupLevel ? kAllowGroup : kAllowInstrument)) == 0 || InsertChainOf(*this) == nullptr)
        throw SER::BWrongValue();
    // The chain's read creates, resets and frees the slots itself.
}

void InsertFXChainPreset::postReadImpl()
{
    RebuildInsertChain(*this, m_pannerLoaded);
}

// ---- the send chain --------------------------------------------------------------------------

SER::BSerializable* SendFXChainPreset::getObject() const
{
    BProgram* program = getProgram();
    return program != nullptr ? &program->sendFXPars : nullptr;
}

bool SendFXChainPreset::containsSurroundPanner() const
{
    BProgram* program = getProgram();
    // Passes -1 because no slot is about to be replaced; the whole chain is searched.
    return program != nullptr && ChainHoldsPanner(program->sendFXPars, -1);
}

std::uint8_t SendFXChainPreset::getAllowedFXLocations() const
{
    BProgram* program = getProgram();
    return program != nullptr ? AllowedLocationsOfChain(program->sendFXPars) : 0;
}

void SendFXChainPreset::preWriteImpl(SER::WriteContext& context)
{
    BProgram* program = getProgram();
    // Every slot is visited, and those without a convolution response are passed over by
    // CopyImpulseResponse.
    if (getSaveSamples() && program != nullptr)
        CopyImpulseResponses(program->sendFXPars, context, getCompressedSamples());
}

void SendFXChainPreset::postWriteImpl()
{
    if (BProgram* program = getProgram())
        ForgetImpulseResponseCopies(program->sendFXPars);
}

void SendFXChainPreset::preReadImpl(bool containsSurroundPanner, std::uint8_t allowedLocations)
{
    (void)containsSurroundPanner;
    (void)allowedLocations;
    // A program is the only condition here. The allowed locations are not consulted, unlike for a
    // single send effect.
    if (getProgram() == nullptr)
        throw SER::BWrongValue();
}

void SendFXChainPreset::postReadImpl()
{
    // The send effect objects are rebuilt from the blocks just read, and again after a restore,
    // which ends each target with this same call.
    if (BProgram* program = getProgram())
        program->UpdateTemplatesSFX(false, false, true, -1);
}
