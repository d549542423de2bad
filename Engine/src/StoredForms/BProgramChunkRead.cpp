// Reading the instrument chunk: its three sections in every accepted struct version and the
// voice-group, group and zone lists.
#include "StoredForms/BProgramChunkSupport.h"

#include "Engine/Serialization/Chunked.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Machine/TM3ResourceManager.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace BProgramChunk;

namespace {

// Smallest object bodies that counted arrays hold (structured flag and version, then the data).
constexpr std::uint32_t kMinBodyBytes = 3;
// Comes to 26 bytes: 3 for the body's head, then 4 + 4 + 12 + 1 + 2. readMorphList hands it to
// ReadCount as the least size of one entry, so it must not exceed what the shortest valid entry
// takes.
constexpr std::uint32_t kMinMorphGroupBytes = kMinBodyBytes + 4 + 4 + 3 * 4 + 1 + 2;
// 19 bytes by the same reckoning: 3 + 4 * 4.
constexpr std::uint32_t kMinMorphMapBytes = kMinBodyBytes + 4 + 4 + 4 + 4;

// Accepts 128, 130, 144 to 146 and 160 to 174, and throws for the rest, such as 129 or 150. The
// three section readers call it before they read a field, so their range tests further down only
// ever meet these values: "up to 0x90" means just 128, 130 and 144.
void checkVersion(std::uint16_t version)
{
    const bool accepted = version == 0x80 || version == 0x82 || version == 0x90 || version == 0x91 ||
                          version == 0x92 || (version >= 0xA0 && version <= 0xAE);
    if (!accepted)
        throw SER::BUnknownVersion();
}

// The instrument that list chunks add to: the one the context names, else the one being read.
BProgram& currentProgram(BProgram& self, const SER::ReadContext& context)
{
    // An index that the engine has no instrument for falls through to the one being read, like a
    // context without an engine or with a negative index.
    if (context.engine != nullptr && context.currentProgramIndex >= 0)
        if (BProgram* named = context.engine->GetProgram(context.currentProgramIndex))
            return *named;
    return self;
}

// Counterpart of writeChain: the chain is in the stream whether or not the instrument has the bus,
// so it has to be read in both cases.
void readChain(OV::GP::Stream& stream, BInsertBus* bus, SER::ReadContext& context)
{
    if (bus != nullptr) {
        SER::CHUNKED::Read(stream, bus->fxParams, context);
        return;
    }
    // Read into a temporary that is then thrown away; skipping the read would leave the stream at
    // this chunk, and the next reader would start in the wrong place.
    BParameterArraySer<BParFX, BInsertBus::kNumSlots> dropped;
    SER::CHUNKED::Read(stream, dropped, context);
}

// One chunk per bus slot, in slot order, as doWriteChildren stores them; an empty slot has a
// placeholder chunk in the stream.
void readBuses(OV::GP::Stream& stream, BProgram& program, SER::ReadContext& context)
{
    for (BInsertBus* bus : program.insertBuses) {
        if (bus != nullptr) {
            SER::CHUNKED::Read(stream, *bus, context);
        } else {
            const auto dropped = std::make_unique<BInsertBus>();
            SER::CHUNKED::Read(stream, *dropped, context);
        }
    }
}

// Scripts are stored in one of two places: as bare bodies in the private section up to version
// 0x90 (asChunks false), as chunks among the children from 0x91 on (asChunks true). The two
// callers' version tests exclude each other, so a script is read once per instrument.
void readScripts(OV::GP::Stream& stream, BProgram& program, SER::ReadContext& context, bool asChunks)
{
    for (int s = 0; s < kNumStoredScripts; ++s) {
        if (asChunks)
            SER::CHUNKED::Read(stream, program.scriptPars[s], context);
        else
            SER::Read(stream, program.scriptPars[s], context);
    }
}

// Counted array of bare bodies; the list is replaced, so that reading into a reused instrument
// does not pile up entries.
template <class T>
void readMorphList(OV::GP::Stream& stream, std::vector<T>& list, std::uint32_t minBytes, SER::ReadContext& context)
{
    // The count is read before the list is cleared, so an exception from ReadCount leaves the old
    // entries in place.
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, minBytes);
    list.clear();
    list.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A new element each round, so nothing carries over from the entry before.
        T element;
        SER::Read(stream, element, context);
        list.push_back(std::move(element));
    }
}

// Versions 169 and later: the bodies wait in the write list until postRead.
void readAutomationCurrent(OV::GP::Stream& stream, BProgram& program, SER::ReadContext& context)
{
    // Cleared before the early return below, so that an instrument without bindings does not keep
    // entries of an earlier read.
    program.automationWriteList.clear();
    // Serves only as a flag: zero means that no list follows. Otherwise a second count comes next,
    // and that one governs the loop.
    const std::uint32_t n = stream.readU32();
    if (n == 0)
        return;
    const std::uint32_t c = SER::ARRAY::ReadCount(stream, kMinBodyBytes);
    program.automationWriteList.reserve(c);
    for (std::uint32_t i = 0; i < c; ++i) {
        BAutomationObject binding;
        SER::Read(stream, binding, context);
        program.automationWriteList.push_back(binding);
    }
}

// Same field order as the writer's. Versions 0x80 and 0x91 do not store this block, and the caller
// must skip it for them.
void readBusEditorState(OV::GP::Stream& stream, BProgram& program)
{
    program.busFXBeingEdited = stream.readBoolean();
    program.idxBusFXBeingEdited = stream.readS32();
    program.activeBusIdx = stream.readS32();
    program.allBusesSelected = stream.readBoolean();
    program.busFXVisible = stream.readBoolean();
    program.busSolo = stream.readBoolean();
}

// The counts are stored unsigned; the casts here and in the writer cancel out, so a -1 stored as
// 0xFFFFFFFF comes back as -1.
void readTimeStretchVoices(OV::GP::Stream& stream, std::int32_t (&voices)[2])
{
    voices[0] = static_cast<std::int32_t>(stream.readU32());
    voices[1] = static_cast<std::int32_t>(stream.readU32());
}

void readSnapshotViewState(OV::GP::Stream& stream, BProgram& program)
{
    program.uiInfo.snapshotViewOpen = stream.readBoolean();
    program.uiInfo.snapshotFactoryMenu = stream.readBoolean();
}

void readMainFXState(OV::GP::Stream& stream, BProgram& program)
{
    program.mainFXVisible = stream.readBoolean();
    program.mainFXBeingEdited = stream.readBoolean();
    program.idxMainFXBeingEdited = stream.readS32();
}

// Picks the wallpaper out of the resource folder or container when it was stored as a resource.
void resolveWallpaper(BProgram& program, int loadType)
{
    if (program.uiInfo.resourceBaseFile.IsEmpty() || loadType != 1 || program.uiInfo.wallpaperFile.IsEmpty())
        return;
    // The resource-container lookup comes with the resource containers; until then the stored
    // path is the best location known.
}

// For versions up to 0xA1, which keep the wallpaper at the end of the private section. From 0xA2
// on doReadPubPars reads it instead, so one version never has it in both.
void readWallpaper(OV::GP::Stream& stream, BProgram& program, SER::ReadContext& context)
{
    int loadType = 0;
    SER::ReadBFNTrnsSpecialType(stream, program.uiInfo.wallpaperFile, loadType, context);
    resolveWallpaper(program, loadType);
}

// A template so that the requires test can depend on the manager's type: for a type without
// setNumActiveVoices the body is discarded at compile time and the call does nothing. A null
// manager is skipped as well.
template <class M>
void setTimeStretchVoices(M* manager, const std::int32_t (&voices)[2])
{
    if constexpr (requires(M& m) { m.setNumActiveVoices(0, 0); }) {
        if (manager != nullptr)
            for (int strategy = 0; strategy < 2; ++strategy)
                manager->setNumActiveVoices(strategy, voices[strategy]);
    }
}

// Leaves the array as it is when there is no manager, so the caller fills in its fallback values
// first.
template <class M>
void getTimeStretchVoices(const M* manager, std::int32_t (&voices)[2])
{
    if (manager != nullptr)
        for (int strategy = 0; strategy < 2; ++strategy)
            voices[strategy] = manager->getNumActiveVoices(strategy);
}

} // namespace

void BProgram::preRead()
{
    loadingInfoDone = false;
}

// A head common to all versions comes first, then one of three layouts by version range. Fields
// that a version does not store keep the value they had before the call. The reads have to follow
// the stored order exactly, since nothing in the stream marks a single field.
void BProgram::doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    checkVersion(version);
    // Taken before anything is read, as the fallback for versions without voice counts (up to
    // 0x92, 0xA0 and 0xA4). The manager's live counts replace the stored fields here if there is a
    // manager.
    std::int32_t voicesBefore[2] = {numVoicesTM[0], numVoicesTM[1]};
    getTimeStretchVoices(tm3ResourceManager, voicesBefore);

    UIInfo& ui = uiInfo;
    cc64Mode = Cc64FromStored(stream.readS32());
    useStdCC_7_10 = stream.readBoolean();
    useStdCC_120_123 = stream.readBoolean();
    cc7MaxVolume = stream.readS32();
    autoLoadMode = stream.readBoolean();
    ui.activeGroupIdx = stream.readS32();
    ui.scriptIdxEdited = stream.readS32();
    ui.ifxBeingEdited = stream.readBoolean();
    ui.idxIFXBeingEdited = stream.readS32();
    ui.sfxBeingEdited = stream.readBoolean();
    ui.mapEditListMode = stream.readBoolean();
    ui.mapEditLocked = stream.readBoolean();
    ui.idxSFXBeingEdited = stream.readS32();
    ui.routersOpenSource = stream.readBoolean();
    ui.routersOpenAmp = stream.readBoolean();
    ui.upDownMixOpenGroup = stream.readBoolean();
    ui.editorOpenMap = stream.readBoolean();
    ui.editorOpenSample = stream.readBoolean();
    ui.editorOpenGroup = stream.readBoolean();
    ui.editorOpenScript = stream.readBoolean();
    ui.editorOpenProp = stream.readBoolean();
    ui.mapEditSelGroupsOnly = stream.readBoolean();
    mapEditThirdView = stream.readBoolean();
    ui.ifxVisible = stream.readBoolean();
    ui.sfxVisible = stream.readBoolean();
    ui.modVisible = stream.readBoolean();
    ui.masterZoneIdx = stream.readS32();
    ui.kettlorNumRowsVisible = stream.readS32();
    ui.kettlorNumColumnsVisible = stream.readS32();
    ui.kettlorIRCVisible = stream.readBoolean();
    ui.perfViewVisible = stream.readBoolean();
    ui.perfViewScriptIdx = stream.readS16();
    // The second copy replaces the value read three lines up. It has to be read in any case, or
    // all that follows would be off by one field.
    ui.kettlorIRCVisible = stream.readBoolean();

    std::int32_t voices[2] = {voicesBefore[0], voicesBefore[1]};
    // Groups come before maps in all versions, but the place of the pair differs: behind the
    // automation list up to 0x90, ahead of it from 0x91 on.
    const auto readMorph = [&] {
        readMorphList(stream, morphGroups, kMinMorphGroupBytes, context);
        readMorphList(stream, morphMaps, kMinMorphMapBytes, context);
    };

    if (version <= 0x90) {
        // 128, 130, 144: resources, scripts and wallpaper still lived here.
        SER::ReadBFNTrns(stream, ui.resourceBaseFile, context);
        readScripts(stream, *this, context, false);
        BAutomationObject::ReadList(stream, automation, context, BAutomationObject::ListSizing::kAnnounced);
        readMorph();
        if (version != 0x80)
            readBusEditorState(stream, *this);
        readWallpaper(stream, *this, context);
    } else if (version <= 0xA8) {
        // 145 to 168: the older automation form.
        readMorph();
        BAutomationObject::ReadList(stream, automation, context, BAutomationObject::ListSizing::kAnnounced);
        if (version != 0x91)
            readBusEditorState(stream, *this);
        // Version 0xA4 lacks the voice counts although 0xA3 and 0xA5 have them, so a plain "from
        // 0xA1 on" would not do. An 0xA4 section goes from the bus state straight to the view
        // index and ends there.
        if (version == 0xA1 || version == 0xA2 || version == 0xA3 || version >= 0xA5)
            readTimeStretchVoices(stream, voices);
        if (version >= 0xA4)
            storedViewIndex = stream.readS32();
        if (version >= 0xA6)
            readSnapshotViewState(stream, *this);
        if (version <= 0xA1)
            readWallpaper(stream, *this, context);
    } else {
        // 169 and later.
        readMorph();
        readAutomationCurrent(stream, *this, context);
        readBusEditorState(stream, *this);
        readTimeStretchVoices(stream, voices);
        storedViewIndex = stream.readS32();
        readSnapshotViewState(stream, *this);
        // Only this version stores a width. The value behind it is dropped, but must be read to
        // reach the end of the section.
        if (version == 0xAA) {
            instrumentWidth = stream.readS32();
            static_cast<void>(stream.readS32());
        }
        if (version >= 0xAC)
            automationOffset = static_cast<std::int32_t>(stream.readU32());
        // An 0xAC section ends after the automation offset; the library file name and the main
        // effect state then stay as they were.
        if (version >= 0xAD) {
            SER::ReadBFNTrns(stream, storedLibraryFileName, context);
            readMainFXState(stream, *this);
        }
    }

    // Both places are set because doWritePrivPars takes the counts from the manager if there is
    // one and from these fields if not.
    numVoicesTM[0] = voices[0];
    numVoicesTM[1] = voices[1];
    setTimeStretchVoices(tm3ResourceManager, voices);
}

// The fields up to the categories are the same in all versions; the file names and snapshot names
// behind them vary. The resource folder is here from 0x91 on and in the private section before
// that.
void BProgram::doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    checkVersion(version);
    name = stream.readWString();
    numBytesSamplesTotal = stream.readF64();
    transpose = stream.readS8();
    volume = stream.readF32();
    pan = stream.readF32();
    tune = stream.readF32();
    lowVelocity = stream.readU8();
    highVelocity = stream.readU8();
    lowKey = stream.readU8();
    highKey = stream.readU8();
    defaultKeyKeySwitch = stream.readS16();
    dfdChannelPreloadSize = stream.readS32();
    libraryID = stream.readU32();
    secondLibraryID = stream.readU32();
    loadingFlags = stream.readU32();
    groupSolo = stream.readBoolean();
    catIconIdx = stream.readS32();
    instrumentCredits = stream.readWString();
    instrumentAuthor = stream.readWString();
    instrumentURL = stream.readWString();
    instrumentCat1 = stream.readS16();
    instrumentCat2 = stream.readS16();
    instrumentCat3 = stream.readS16();

    int wallpaperLoadType = 0;
    if (version >= 0x91)
        SER::ReadBFNTrns(stream, uiInfo.resourceBaseFile, context);
    // Two strings that only this version has are read and dropped. Its instrument file name also
    // comes without a load type, unlike that of 0xA7 and later.
    if (version == 0xA6) {
        static_cast<void>(stream.readWString());
        static_cast<void>(stream.readWString());
        snapshotFolderName = stream.readWString();
        SER::ReadBFNTrns(stream, instrumentFileName, context);
    } else if (version == 0xA7) {
        snapshotFolderName = stream.readWString();
        int instrumentLoadType = 0;
        SER::ReadBFNTrnsSpecialType(stream, instrumentFileName, instrumentLoadType, context);
    } else if (version >= 0xA8) {
        snapshotFolderName = stream.readWString();
        currentSnapshotName = stream.readWString();
        // Needed only to take the value from the stream; nothing uses it afterwards.
        int instrumentLoadType = 0;
        SER::ReadBFNTrnsSpecialType(stream, instrumentFileName, instrumentLoadType, context);
    }
    if (version >= 0xA2)
        SER::ReadBFNTrnsSpecialType(stream, uiInfo.wallpaperFile, wallpaperLoadType, context);

    // Library ids once were decimal; their digits now sit in hexadecimal digit positions.
    if ((loadingFlags & 0x20u) == 0) {
        const std::uint32_t d = libraryID;
        // Each decimal digit moves to its own group of four bits: 1234 gives 1 << 12, 2 << 8, 3 <<
        // 4 and 4, which together are 0x1234.
        libraryID = ((d / 1000) << 12) | (((d % 1000) / 100) << 8) | (((d % 100) / 10) << 4) | (d % 10);
        // Marks the id as converted. The flags are stored with the instrument, so an id that is
        // saved and read again is not converted twice.
        loadingFlags |= 0x20u;
    }
    if (version >= 0xA2)
        resolveWallpaper(*this, wallpaperLoadType);
}

// Reads the chunks in the order doWriteChildren stores them, leaving out those that the version
// did not have yet. The groups must come before the zones, since each zone names its group by
// index.
void BProgram::doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    checkVersion(version);
    readChain(stream, mainBus, context);
    SER::CHUNKED::Read(stream, sendFXPars, context);
    // The same two versions that have no bus editor state in the private section.
    if (version != 0x80 && version != 0x91)
        readBuses(stream, *this, context);
    if (version >= 0x91)
        readScripts(stream, *this, context, true);
    if (version >= 0xA3)
        SER::CHUNKED::Read(stream, quickBrowse, context);
    if (version >= 0xAE)
        readChain(stream, masterFXBus, context);

    readVoiceGroups(stream, version, context);
    readGroups(stream, version, context);
    readZones(stream, version, context);
}

void BProgram::readVoiceGroups(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context)
{
    context.enterChunk(stream, kVoiceGroupListId);
    // The first limit is always stored and stands outside the presence list; this is why list
    // entry i belongs to voiceLimits[1 + i].
    SER::Read(stream, voiceLimits[0], context);
    const std::vector<bool> present = SER::ARRAY::ReadPresence(stream, kNumVoiceGroups);
    // Absent voice groups keep their values: the caller reads into a freshly reset instrument.
    for (int i = 0; i < kNumVoiceGroups; ++i)
        if (present[static_cast<std::size_t>(i)])
            SER::Read(stream, voiceLimits[1 + i], context);
    context.leaveChunk(stream, kVoiceGroupListId);
}

void BProgram::readGroups(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context)
{
    context.enterChunk(stream, kGroupListId);
    const std::int32_t count = stream.readS32();
    if (count < 0)
        throw SER::BWrongValue();
    // Comes after the sign test because of the cast: -1 would turn into the largest 64-bit value.
    // Checking before the loop keeps a count that the stream cannot hold from adding groups.
    SER::CheckCount(stream, static_cast<std::uint64_t>(count), kMinStructuredChunkBytes);
    // May be another instrument than this one; the groups are added to those it already has.
    BProgram& target = currentProgram(*this, context);
    for (std::int32_t i = 0; i < count; ++i) {
        const int index = target.AddGroup(-1, nullptr, true);
        if (index < 0)
            throw SER::BWrongValue(); // beyond the 4096 groups an instrument holds
        // Set before the group's body is read, so that the context names the right group during
        // that read.
        context.currentGroupIndex = index;
        SER::CHUNKED::Read(stream, *target.GetGroup(index), context);
    }
    context.leaveChunk(stream, kGroupListId);
}

void BProgram::readZones(OV::GP::Stream& stream, std::uint16_t, SER::ReadContext& context)
{
    context.enterChunk(stream, kZoneListId);
    const std::int32_t count = stream.readS32();
    if (count < 0)
        throw SER::BWrongValue();
    // An entry is a 4-byte group index followed by the zone's chunk, hence the 4 added to the
    // smallest chunk.
    SER::CheckCount(stream, static_cast<std::uint64_t>(count), 4 + kMinStructuredChunkBytes);
    BProgram& target = currentProgram(*this, context);
    if (SER::ProgressObserver* progress = context.progressObserver())
        progress->programStarted(BString(target.name.c_str()), count);
    // The groups take the channel count of their samples once, after the last zone.
    std::vector<bool> groupsWithZones(static_cast<std::size_t>(target.GetNumGroups()), false);
    {
        // The inner braces end this scope before the channel step below, which tests
        // readingZoneList.
        SER::ZoneListScope list(context);
        for (std::int32_t i = 0; i < count; ++i) {
            // The index stands ahead of the zone's chunk because the zone has to be added to its
            // group before its body can be read into it.
            const std::int32_t groupIdx = stream.readS32();
            // A zone must belong to a group read before it.
            if (groupIdx < 0 || groupIdx >= target.GetNumGroups())
                throw SER::BWrongValue();
            const int index = target.AddZone(groupIdx, nullptr);
            if (index < 0)
                throw SER::BWrongValue(); // beyond the 98304 zones an instrument holds
            SER::CHUNKED::Read(stream, *target.GetZone(index), context);
            // In range: the vector has one entry per group of the target, and groupIdx was tested
            // against the same number.
            groupsWithZones[static_cast<std::size_t>(groupIdx)] = true;
        }
    }
    // Groups without zones keep their count either way, so all groups are brought in line at once.
    if (context.engine != nullptr && !context.readingZoneList &&
        std::find(groupsWithZones.begin(), groupsWithZones.end(), true) != groupsWithZones.end())
        context.engine->AdoptSourceChannels(context.currentProgramIndex, -1, nullptr);
    context.leaveChunk(stream, kZoneListId);
}

// Values for fields that older versions do not store. The readers leave such fields alone, so an
// instrument reset here and then read from version 0x80 has its bus effects visible, no bus solo
// and a view index of -1.
void BProgram::ResetChunkFields()
{
    snapshotFolderName.clear();
    currentSnapshotName.clear();
    mapEditThirdView = false;
    busFXBeingEdited = false;
    idxBusFXBeingEdited = 0;
    activeBusIdx = 0;
    allBusesSelected = false;
    busFXVisible = true;
    busSolo = false;
    storedViewIndex = -1;
    mainFXVisible = true;
    mainFXBeingEdited = false;
    idxMainFXBeingEdited = 0;
    instrumentWidth = 633;
    // With no manager these zeros are also what doReadPrivPars falls back on for versions without
    // voice counts.
    numVoicesTM[0] = numVoicesTM[1] = 0;
    quickBrowse.value = 0;
    automationWriteList.clear();
}
