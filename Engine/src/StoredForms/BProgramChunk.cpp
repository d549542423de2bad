// Writing the instrument chunk: the hooks around the body and its three sections.
#include "StoredForms/BProgramChunkSupport.h"
#include "StoredForms/SampleBytesCounter.h"

#include "Engine/Serialization/Chunked.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "gp/IStorage.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

using namespace BProgramChunk;

namespace {

// A voice group equal to the reset value is left out of the sparse list.
bool isDefaultVoiceGroup(const BVoiceLimit& limit)
{
    return limit.name.empty() && limit.killMode == BVoiceLimit::kKillOldest && limit.maxNumVoices == 1 &&
           limit.preferReleased && limit.msFadeTime == 10 && limit.exclusionGroup == -1;
}

// Asks for the cache lines of [begin, end) to be fetched. This and the helpers below are always
// inlined: GCC takes a function that only prefetches for one without effects and drops its
// calls, which left the zone list without any prefetch.
[[gnu::always_inline]] inline void PrefetchRange(const void* begin, const void* end)
{
    constexpr std::uintptr_t kLine = 64;
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(kLine - 1);
    for (std::uintptr_t line = first; line < reinterpret_cast<std::uintptr_t>(end); line += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// The lines of a zone that its stored form reads: the fields up to the loops, the slice list
// that ends the slice information, the fields from the grid to the masks and from the
// envelopes' end to the wave view (what follows them is not stored). The loops and envelopes
// are read only where their masks have them; the envelopes seldom are.
[[gnu::always_inline]] inline void PrefetchStoredFields(const BZone& zone)
{
    PrefetchRange(&zone, &zone.loops);
    const auto* slicesEnd = reinterpret_cast<const char*>(&zone.sampleInfo + 1);
    PrefetchRange(slicesEnd - 128, slicesEnd);
    PrefetchRange(&zone.gridMode, &zone.levelEnvs[0]);
    PrefetchRange(zone.levelEnvs + BZone::kNumLevelEnvs, &zone.waveView + 1);
}

// The loops that a zone's stored form holds, those its mask has on; reads the mask, so it
// follows PrefetchStoredFields of the zone by a round.
[[gnu::always_inline]] inline void PrefetchStoredLoops(const BZone& zone)
{
    for (unsigned on = zone.LoopsOn(); on != 0; on &= on - 1) {
        const BLoop& loop = zone.loops.loops[std::countr_zero(on)];
        PrefetchRange(&loop, &loop + 1);
    }
}

// The lines of a sample from its flags to its size: the flags, time and format that a zone's
// stored form reads, and the size that the count of the instrument's sample bytes reads.
[[gnu::always_inline]] inline void PrefetchStoredFormat(const BSample& sample)
{
    PrefetchRange(&sample.flags, &sample.fullSize + 1);
}

// The lines of a sample that a zone's stored form reads: the vtable, the file name's head and
// its first slots, the edit source name's head (whether there is one), and the flags, time and
// format. The names' other slots and what lies between the names and the flags are not read;
// fetching them would cost half as many lines again.
[[gnu::always_inline]] inline void PrefetchStoredFields(const BSample& sample)
{
    // A file name is its head (size, capacity, converter) followed by its inline slots.
    constexpr std::size_t kNameHead = sizeof(BFileName) - BFileName::kInlineSegments * sizeof(BFileNameSegment);
    constexpr std::size_t kNameSegments = 6;
    const auto* name = reinterpret_cast<const char*>(&sample.fileName);
    PrefetchRange(&sample, name + kNameHead + kNameSegments * sizeof(BFileNameSegment));
    const auto* source = reinterpret_cast<const char*>(&sample.editSourceName);
    PrefetchRange(source, source + kNameHead);
    PrefetchStoredFormat(sample);
}

// The first and the last line that the stored form of a zone reads, and the first line and the
// end of the format of a sample: one line of each page they read (a zone is less than a page,
// and so are the stored fields at the head of a sample). Fetched some rounds before the rest of
// their lines; see the zone list below.
[[gnu::always_inline]] inline void PrefetchStoredPages(const BZone& zone)
{
    __builtin_prefetch(&zone);
    __builtin_prefetch(&zone.waveView);
}

[[gnu::always_inline]] inline void PrefetchStoredPages(const BSample& sample)
{
    __builtin_prefetch(&sample);
    __builtin_prefetch(reinterpret_cast<const char*>(&sample.settings + 1) - 1);
}

// Writes the f64 at `position`, behind the stream's position, as writeF64 would, and goes back.
void patchF64(OV::GP::Stream& stream, std::int64_t position, double value)
{
    OV::GP::IStorage* storage = stream.getStorage();
    const std::int64_t end = SER::WritePosition(stream);
    if (storage == nullptr || position < 0 || position + 8 > end)
        throw SER::BStreamBadWrite();
    storage->seek64(position, OV::GP::IStorage::eSeekBegin);
    stream.writeF64(value);
    storage->seek64(end, OV::GP::IStorage::eSeekBegin);
    SER::CheckWritable(stream);
}

// Zones without a sample are kept only when the user made them so.
bool isStoredZone(const BZone& zone)
{
    return zone.GetSample() != nullptr || zone.userZone;
}

// An effect chain of a bus that the instrument does not have: stored as an empty chain.
void writeChain(OV::GP::Stream& stream, const BInsertBus* bus, SER::WriteContext& context)
{
    if (bus != nullptr) {
        SER::CHUNKED::Write(stream, bus->fxParams, context);
        return;
    }
    BParameterArraySer<BParFX, BInsertBus::kNumSlots> empty;
    SER::CHUNKED::Write(stream, empty, context);
}

// The wallpaper counts as a resource when it lies in the instrument's resource folder.
int wallpaperLoadType(const BProgram& program)
{
    const BFileName& resources = program.uiInfo.resourceBaseFile;
    const BFileName& wallpaper = program.uiInfo.wallpaperFile;
    if (resources.IsEmpty() || wallpaper.IsEmpty())
        return 0;
    return wallpaper.IsSubPath(resources) ? 1 : 0;
}

} // namespace

void BProgram::preWrite(SER::WriteContext&)
{
    // A running script stores its variables' current values; a slot whose script never compiled
    // keeps the list it was loaded with, which would otherwise be lost.
    for (int s = 0; s < kNumStoredScripts; ++s) {
        const BScriptParser* parser = scriptParsers[s];
        if (parser != nullptr && !parser->IsEmpty() && scriptPars[s].source.Length() > 0)
            parser->ExportPersistentVariables(scriptPars[s].persistentVariables, false);
    }
    automationWriteList.clear();
    automationWriteList.reserve(static_cast<std::size_t>(automation.Count()));
    for (const BAutomationObject& binding : automation)
        if (!binding.isScriptGenerated())
            automationWriteList.push_back(binding);
}

void BProgram::postWrite()
{
    automationWriteList.clear();
    automationWriteList.shrink_to_fit();
}

void BProgram::doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const UIInfo& ui = uiInfo;
    stream.writeS32(Cc64ToStored(cc64Mode));
    stream.writeBoolean(useStdCC_7_10);
    stream.writeBoolean(useStdCC_120_123);
    stream.writeS32(cc7MaxVolume);
    stream.writeBoolean(autoLoadMode);
    stream.writeS32(ui.activeGroupIdx);
    stream.writeS32(ui.scriptIdxEdited);
    stream.writeBoolean(ui.ifxBeingEdited);
    stream.writeS32(ui.idxIFXBeingEdited);
    stream.writeBoolean(ui.sfxBeingEdited);
    stream.writeBoolean(ui.mapEditListMode);
    stream.writeBoolean(ui.mapEditLocked);
    stream.writeS32(ui.idxSFXBeingEdited);
    stream.writeBoolean(ui.routersOpenSource);
    stream.writeBoolean(ui.routersOpenAmp);
    stream.writeBoolean(ui.upDownMixOpenGroup);
    stream.writeBoolean(ui.editorOpenMap);
    stream.writeBoolean(ui.editorOpenSample);
    stream.writeBoolean(ui.editorOpenGroup);
    stream.writeBoolean(ui.editorOpenScript);
    stream.writeBoolean(ui.editorOpenProp);
    stream.writeBoolean(ui.mapEditSelGroupsOnly);
    stream.writeBoolean(mapEditThirdView);
    stream.writeBoolean(ui.ifxVisible);
    stream.writeBoolean(ui.sfxVisible);
    stream.writeBoolean(ui.modVisible);
    stream.writeS32(ui.masterZoneIdx);
    stream.writeS32(ui.kettlorNumRowsVisible);
    stream.writeS32(ui.kettlorNumColumnsVisible);
    stream.writeBoolean(ui.kettlorIRCVisible);
    stream.writeBoolean(ui.perfViewVisible);
    stream.writeS16(static_cast<std::int16_t>(ui.perfViewScriptIdx));
    // Older readers take the drum-cell convolution flag from this second copy.
    stream.writeBoolean(ui.kettlorIRCVisible);

    SER::ARRAY::WriteBodies(stream, morphGroups, context);
    SER::ARRAY::WriteBodies(stream, morphMaps, context);

    BAutomationObject::WriteList(stream, automationWriteList, static_cast<std::uint32_t>(automationWriteList.size()),
                                 context);

    stream.writeBoolean(busFXBeingEdited);
    stream.writeS32(idxBusFXBeingEdited);
    stream.writeS32(activeBusIdx);
    stream.writeBoolean(allBusesSelected);
    stream.writeBoolean(busFXVisible);
    stream.writeBoolean(busSolo);
    for (int strategy = 0; strategy < 2; ++strategy) {
        const int voices =
            tm3ResourceManager != nullptr ? tm3ResourceManager->getNumActiveVoices(strategy) : numVoicesTM[strategy];
        stream.writeU32(static_cast<std::uint32_t>(voices));
    }
    stream.writeS32(storedViewIndex);
    stream.writeBoolean(ui.snapshotViewOpen);
    stream.writeBoolean(ui.snapshotFactoryMenu);
    stream.writeU32(static_cast<std::uint32_t>(automationOffset));
    SER::WriteBFNTrns(stream, storedLibraryFileName, context);
    stream.writeBoolean(mainFXVisible);
    stream.writeBoolean(mainFXBeingEdited);
    stream.writeS32(idxMainFXBeingEdited);
}

void BProgram::doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    stream.writeWString(name);
    context.sampleBytesEntry = -1;
    for (std::size_t e = 0; e < context.countedSampleBytes.size(); ++e) {
        if (context.countedSampleBytes[e].program == this) {
            context.sampleBytesEntry = static_cast<std::int64_t>(e);
            context.sampleBytesPos = SER::WritePosition(stream);
            break;
        }
    }
    stream.writeF64(numBytesSamplesTotal);
    stream.writeS8(transpose);
    stream.writeF32(volume);
    stream.writeF32(pan);
    stream.writeF32(tune);
    stream.writeU8(lowVelocity);
    stream.writeU8(highVelocity);
    stream.writeU8(lowKey);
    stream.writeU8(highKey);
    stream.writeS16(defaultKeyKeySwitch);
    stream.writeS32(dfdChannelPreloadSize);
    stream.writeU32(libraryID);
    stream.writeU32(secondLibraryID);
    stream.writeU32(loadingFlags);
    stream.writeBoolean(groupSolo);
    stream.writeS32(catIconIdx);
    stream.writeWString(instrumentCredits);
    stream.writeWString(instrumentAuthor);
    stream.writeWString(instrumentURL);
    stream.writeS16(instrumentCat1);
    stream.writeS16(instrumentCat2);
    stream.writeS16(instrumentCat3);
    SER::WriteBFNTrns(stream, uiInfo.resourceBaseFile, context);
    stream.writeWString(snapshotFolderName);
    stream.writeWString(currentSnapshotName);
    const int instrumentLoadType = 1;
    SER::WriteBFNTrnsSpecialType(stream, instrumentFileName, instrumentLoadType, context);
    const int wallpaperType = wallpaperLoadType(*this);
    SER::WriteBFNTrnsSpecialType(stream, uiInfo.wallpaperFile, wallpaperType, context);
}

void BProgram::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    writeChain(stream, mainBus, context);
    SER::CHUNKED::Write(stream, sendFXPars, context);
    for (int b = 0; b < kNumInsertBuses; ++b) {
        if (insertBuses[b] != nullptr) {
            SER::CHUNKED::Write(stream, *insertBuses[b], context);
        } else {
            const auto placeholder = std::make_unique<BInsertBus>();
            SER::CHUNKED::Write(stream, *placeholder, context);
        }
    }
    for (int s = 0; s < kNumStoredScripts; ++s)
        SER::CHUNKED::Write(stream, scriptPars[s], context);
    SER::CHUNKED::Write(stream, quickBrowse, context);
    writeChain(stream, masterFXBus, context);

    context.createChunk(stream, kVoiceGroupListId);
    SER::Write(stream, voiceLimits[0], context);
    std::vector<bool> present(kNumVoiceGroups);
    for (int i = 0; i < kNumVoiceGroups; ++i)
        present[static_cast<std::size_t>(i)] = !isDefaultVoiceGroup(voiceLimits[1 + i]);
    SER::ARRAY::WritePresence(stream, present);
    for (int i = 0; i < kNumVoiceGroups; ++i)
        if (present[static_cast<std::size_t>(i)])
            SER::Write(stream, voiceLimits[1 + i], context);
    context.completeChunk(stream, kVoiceGroupListId);

    context.createChunk(stream, kGroupListId);
    stream.writeS32(GetNumGroups());
    for (BGroup* group : groups)
        SER::CHUNKED::Write(stream, *group, context);
    context.completeChunk(stream, kGroupListId);

    // Every zone on a sample adds an entry to the sample lists: room for them at once, so that a
    // large instrument's entries are not moved again and again.
    const std::size_t entries = context.sampleList.size() + zones.size();
    if (context.sampleList.capacity() < entries) {
        const std::size_t room = std::max(entries, 2 * context.sampleList.capacity());
        context.sampleList.reserve(room);
        context.sampleTimeStamps.reserve(room);
        context.sampleValues.reserve(room);
        context.loadRequirements.reserve(room);
    }
    context.createChunk(stream, kZoneListId);
    const std::int64_t countPos = SER::ARRAY::BeginCount(stream);
    std::uint32_t stored = 0;
    // Zones and samples are objects of kilobytes each, far apart: the writer would wait for
    // every line of them. The zone after next is fetched ahead, and the next one's loops and
    // sample. Of a zone only the lines its stored form reads: the rest is a third of them, and
    // the writer is bound by how many lines it reads. Each zone and sample lies in pages of its
    // own, and with only that the writer still waited for the first lines of every zone and
    // sample: one line of each of their pages is fetched six rounds ahead, a zone's sample a
    // round after the zone (whose first line holds the sample's address). That takes a sixth off
    // building a large instrument's tree.
    constexpr std::size_t kPagesAhead = 6;
    const std::int64_t sampleBytesEntry = context.sampleBytesEntry;
    context.sampleBytesEntry = -1;
    SampleBytesCounter sampleBytes(sampleBytesEntry >= 0 ? zones.size() : 0);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (i + kPagesAhead < zones.size()) {
            PrefetchStoredPages(*zones[i + kPagesAhead]);
            if (const BSample* later = zones[i + kPagesAhead - 1]->GetSample()) {
                PrefetchStoredPages(*later);
                if (sampleBytes.active())
                    sampleBytes.prefetch(later);
            }
        }
        if (i + 2 < zones.size())
            PrefetchStoredFields(*zones[i + 2]);
        if (i + 1 < zones.size()) {
            PrefetchStoredLoops(*zones[i + 1]);
            if (const BSample* next = zones[i + 1]->GetSample())
                PrefetchStoredFields(*next);
        }
        // The sample's flags and format a round earlier still: the zone's fields and the count
        // read them first, and fetched a round ahead only they had often not arrived.
        if (i + 2 < zones.size())
            if (const BSample* after = zones[i + 2]->GetSample())
                PrefetchStoredFormat(*after);
        BZone* zone = zones[i];
        if (isStoredZone(*zone)) {
            stream.writeS32(zone->groupIdx);
            SER::CHUNKED::Write(stream, *zone, context);
            ++stored;
        }
        // Counted after the zone is written: the count reads a line of the sample fetched only a
        // round ahead, which at the top of the round had seldom arrived, and the writer waited
        // for it there (some 3 % of the save).
        if (sampleBytes.active())
            if (const BSample* sample = zone->GetSample())
                sampleBytes.add(*sample);
    }
    SER::ARRAY::PatchCount(stream, countPos, stored);
    context.completeChunk(stream, kZoneListId);
    if (sampleBytesEntry >= 0) {
        if (context.sampleBytesPos >= 0)
            patchF64(stream, context.sampleBytesPos, static_cast<double>(sampleBytes.total()));
        context.sampleBytesPos = -1;
        auto& entry = context.countedSampleBytes[static_cast<std::size_t>(sampleBytesEntry)];
        entry.bytes = sampleBytes.total();
        entry.counted = true;
    }
}
