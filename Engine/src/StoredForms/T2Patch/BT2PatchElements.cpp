// The version-2 reader's element callbacks: the structure elements create and close the engine's
// objects, Set hands an element's tag lists to the reader of the object it describes. Indices
// from the text are checked against their ranges before anything is looked up by them.
#include "Engine/StoredForms/BT2PatchParser.h"

#include "Core/BFile.h"
#include "Core/BMessage.h"
#include "Core/BPrsParse.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXIRC.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "gp/Message.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

// Element kinds of Set.
enum Kind : int {
    // The numbers select the branch in CheckSet and ReadSet. A number without a name here, such as
    // 13 or 14, ends in their default branches and changes nothing.
    kEffect = 1,
    kIntMod = 2,
    kExtMod = 3,
    kPresetTable = 4,
    kStartCriterion = 5,
    kPlaybackMode = 6,
    kLoop = 7,
    kSample = 8,
    kParameters = 9,
    kSlices = 10,
    kZoneEnvelopes = 11,
    kVoiceGroup = 12,
    kOutput = 15,
    kScript = 16,
    kAutomation = 17,
    kMorphGroup = 18,
    kMorphMap = 19,
};

// Contexts.
enum Context : int {
    kCtxBank = 1,
    kCtxContainer = 2,
    kCtxProgram = 3,
    kCtxGroup = 4,
    kCtxZone = 5,
    kCtxGroupInsertFX = 7,
    kCtxProgramInsertFX = 8,
    kCtxProgramSendFX = 9,
    kCtxIntModulators = 10,
    kCtxOutputs = 20,
    kCtxAutomation = 22,
    kCtxMorphGroups = 23,
    kCtxMorphMaps = 24,
};

// Compared with the scope of an effect's second list. The same number in kSendTypeLast is an
// effect type, so the two are unrelated despite being equal.
constexpr int kIRCKindCode = 46;
constexpr int kSendTypeFirst = 37;
constexpr int kSendTypeLast = 46;
// Group insert slots take types up to 36, and send slots take 37 to 46, so the two ranges do not
// overlap.
constexpr int kLastInsertType = 36;
// The result of PrsSetSample on which ReadSet aborts the whole read; other results let it go on.
constexpr int kSampleStopsLoad = 5;
// A sample counts as present when its stored time stamp is at most this far from the file's.
constexpr std::int64_t kTimeStampTolerance = 7;

// The result is 0 when the text yields no version, because the local starts there and the success
// flag is not looked at.
std::uint16_t HexPair(const char* text)
{
    std::uint16_t version = 0;
    BPrsParse::Version(text, version);
    return version;
}

// A null name becomes an empty string, so callers can pass on an attribute the element did not
// have.
std::string Precomposed(const char* text)
{
    std::string out;
    BUnicode::ConvertToPrecomposed(out, text != nullptr ? text : "");
    return out;
}

// Frees what Set was given, whatever happened to the element.
struct Lists {
    std::unique_ptr<BT2PrsVTagList> first, second, third, fourth;
    BT2PrsVTagListList* lists;
    // The body runs before the members are destroyed, so the list of lists is released first and
    // the four single lists after it.
    ~Lists() { T2PrsFreeVTagListList(lists); }
};

// Returns the value of the first tag with the name. Null means no such tag, or a tag without a
// value, and callers treat both alike.
const char* FindTag(const BT2PrsVTagList* list, const char* name)
{
    if (list == nullptr)
        return nullptr;
    for (const BT2PrsVTag& tag : list->tags)
        if (tag.name != nullptr && std::strcmp(tag.name, name) == 0)
            return tag.value;
    return nullptr;
}

// The block of a slot, made when missing and reset either way; null when the pool is out.
template <class Array>
auto* FreshBlock(Array& slots, int index)
{
    auto* block = slots.Get(index);
    if (block == nullptr)
        return slots.Create(index);
    // An existing block is reset because the tag lists may leave values out, and those would
    // otherwise stay from the previous occupant of the slot.
    block->ResetParameters();
    return block;
}

// Whether another slot of the chain already holds a surround panner.
template <class Array>
bool OtherSurroundPanner(const Array& slots, int count, int except)
{
    for (int s = 0; s < count; ++s) {
        // The slot being read already holds its new effect at the time of the check and would be
        // counted as its own rival.
        if (s == except)
            continue;
        const BParFX* fx = slots.Get(s);
        if (fx != nullptr && fx->effectType == BParFX::typeSurroundPanner)
            return true;
    }
    return false;
}

} // namespace

// The three Current lookups go by index at each call, so no pointer is kept between callbacks. An
// index of -1 marks an instrument that was dropped or not yet opened; null is returned, and the
// callbacks then skip what belongs to it.
BProgram* BT2PatchParser::CurrentProgram() const noexcept
{
    return m_engine != nullptr && m_currentProgram >= 0 && m_currentProgram < BEngine::kNumProgramIndexes
               ? m_engine->GetProgram(m_currentProgram)
               : nullptr;
}

BGroup* BT2PatchParser::CurrentGroup() const noexcept
{
    BProgram* program = CurrentProgram();
    return program != nullptr ? program->GetGroup(m_currentGroup) : nullptr;
}

BZone* BT2PatchParser::CurrentZone() const noexcept
{
    BProgram* program = CurrentProgram();
    return program != nullptr ? program->GetZone(m_currentZone) : nullptr;
}

BFileName BT2PatchParser::PatchFolder() const { return m_fileName.GetPathOnly(); }

// ---- structure elements ------------------------------------------------------------------------

void BT2PatchParser::CreateBank(const char* name, const char* version)
{
    if (Refuses())
        return;
    // Only a multi read may reset the multi: a multi inside a file of another kind is refused.
    if (m_mode != kModeMulti || m_outputsOnly) {
        Abort();
        return;
    }
    BBank* bank = m_engine->GetBank();
    // When adding to a loaded multi, its name, version and output settings stay as they are, and
    // only the slots from the file are added.
    if (!m_addToMulti) {
        bank->ResetParameters();
        bank->outputConfiguration.ResetParameters();
        bank->SetName(Precomposed(name));
        bank->version = HexPair(version);
    }
    // With no current object, an element that comes before its program, group or zone has nothing
    // left over from an earlier read to write into.
    m_currentProgram = m_currentGroup = m_currentZone = m_currentContainer = -1;
}

void BT2PatchParser::CloseBank()
{
    if (Refuses())
        return;
    BBank* bank = m_engine->GetBank();
    bank->UpdateTemplates(true, false, false, -1, -1, true);
    bank->UpdateMuteState();
}

// Works out which slot the following instruments go to, and builds a new container there when the
// element is a "multi_program" outside the group modes. For other types the slot is merely
// remembered.
void BT2PatchParser::CreateProgramContainer(const char* index, const char* name, const char* type, const char* version)
{
    if (Refuses())
        return;
    if (RefusesStructure()) {
        Abort();
        return;
    }
    (void)version; // a slot keeps no version of its own
    const bool isBank = type != nullptr && std::strcmp(type, "multi_program") == 0;
    int slot = -1;
    if (InGroupModes() || m_mode == kModeInstrument) {
        // m_targetProgram is an instrument index across all slots here, so dividing by the
        // instruments per slot gives its slot.
        slot = m_targetProgram / BEngine::kProgramsPerSlot;
    } else if (m_mode == kModeMulti) {
        slot = BPrsParse::Int(index);
        if (m_addToMulti) {
            slot += m_slotOffset;
            // Running out of slots while adding ends the read and leaves m_slotOverflow as the
            // reason. In a plain multi read the same excess just drops the container, further
            // down.
            if (slot >= BBank::kNumSlots) {
                m_slotOverflow = true;
                Abort();
                return;
            }
        }
    } else if (m_mode == kModeBank) {
        // In bank mode m_targetProgram already is a slot number and is not divided.
        slot = m_targetProgram;
    }
    if (slot < 0 || slot >= BBank::kNumSlots) {
        // A container the multi has no slot for: nothing of it is read.
        m_currentContainer = -1;
        return;
    }
    m_currentContainer = slot;
    if (isBank && !InGroupModes()) {
        BBank* bank = m_engine->GetBank();
        bank->NewProgramContainer(slot);
        if (BProgramContainer* container = bank->GetSlot(slot))
            container->name = Precomposed(name);
    }
}

void BT2PatchParser::CloseProgramContainer() { m_currentContainer = -1; }

// Chooses the instrument index for the mode, resets that instrument and gives it its name and
// version. A position out of range drops one instrument and lets the read continue, while a failed
// reset aborts it.
void BT2PatchParser::CreateProgram(const char* index, const char* name, const char* version)
{
    if (Refuses())
        return;
    if (RefusesStructure()) {
        Abort();
        return;
    }
    // These two describe a single instrument: CloseZone changes them and CloseProgram looks at
    // m_zonesRemoved. m_programsRead counts on across the file for the progress display.
    m_zonesRemoved = false;
    m_sampleBytesRead = 0.0;
    ++m_programsRead;
    if (m_mode == kModeInstrument || InGroupModes()) {
        m_currentProgram = m_targetProgram;
        // The group modes read into an instrument that is already loaded, so they must leave
        // before the reset below, which would discard its other groups.
        if (InGroupModes())
            return;
    } else if (m_mode == kModeMulti || m_mode == kModeBank) {
        const int position = BPrsParse::Int(index);
        if (m_currentContainer < 0 || position < 0 || position >= BProgramContainer::kMaxPrograms) {
            // An instrument outside its slot: it and all it holds are dropped.
            m_currentProgram = -1;
            return;
        }
        // Position 3 in slot 2 becomes 2 * kProgramsPerSlot + 3. CloseProgram divides by the same
        // constant to find the slot again.
        m_currentProgram = m_currentContainer * BEngine::kProgramsPerSlot + position;
    }
    if (m_currentProgram < 0 || m_currentProgram >= BEngine::kNumProgramIndexes) {
        m_currentProgram = -1;
        return;
    }
    BBank* bank = m_engine->GetBank();
    if (bank->ResetProgram(m_currentProgram) != BBank::Result::ok) {
        m_currentProgram = -1;
        Abort();
        return;
    }
    BProgram* program = CurrentProgram();
    if (program == nullptr) {
        Abort();
        return;
    }
    // Comes after the reset and before the name, the version and the tag lists are stored in the
    // instrument.
    program->preRead();
    program->name = Precomposed(name);
    program->soundInfo.m_strName = program->name;
    program->version = static_cast<std::int16_t>(HexPair(version));
}

// Finishes the instrument once all its groups and zones are in: invalid automation is purged, and
// templates, muting and routing are brought up to date. m_currentProgram ends at -1 on each path,
// so later elements cannot reach this instrument.
void BT2PatchParser::CloseProgram()
{
    if (Refuses()) {
        m_currentProgram = -1;
        return;
    }
    BProgram* program = CurrentProgram();
    if (program != nullptr) {
        for (int g = 0; g < program->GetNumGroups(); ++g) {
            // In the group modes the other groups were not read and are left as they are.
            if (InGroupModes() && g != m_targetGroup)
                continue;
            BGroup* group = program->GetGroup(g);
            if (group == nullptr)
                continue;
            program->CheckAllBMZonesHaveSlices(g);
            group->PurgeInvalidAutomationObjects();
            group->UpdateTemplates(true, true, false, false);
        }
        program->CheckActiveGroupIdx();
        program->PurgeInvalidAutomationObjects();
        program->UpdateGroupMuteState();
        program->UpdateGroupRouting();
        // The slot's output partition and the instrument's effect chains are refreshed for whole
        // instruments only; a group read does not replace them.
        if (!InGroupModes()) {
            BProgramContainer* container = m_engine->GetBank()->GetSlot(m_currentProgram / BEngine::kProgramsPerSlot);
            if (container != nullptr)
                container->ChangeOutputPartition(container->outputPartition, true);
            program->UpdateTemplatesIFX(true, false, false, -1, false);
            program->UpdateTemplatesSFX(true, false, false, -1);
            program->UpdateTemplatesMFX(true, false, false, -1);
            if (container != nullptr)
                container->ChangeOutputPartition(container->outputPartition, true);
        }
        // CloseZone takes out zones that ended without a sample and sets m_zonesRemoved. The
        // stored master index was made for the full zone list, so after a removal it may be in
        // range and still name a different zone.
        if (program->uiInfo.masterZoneIdx >= program->GetNumZones() || m_zonesRemoved) {
            // The selection may name zones that are gone: none stays selected.
            for (int z = 0; z < program->GetNumZones(); ++z)
                if (BZone* zone = program->GetZone(z))
                    zone->selected = false;
            program->uiInfo.masterZoneIdx = -1;
        }
        program->doneLoadingProgramInfo();
    }
    m_currentProgram = -1;
}

void BT2PatchParser::CreateGroup(const char* index, const char* name, const char* version)
{
    (void)index; // groups are appended in file order
    if (Refuses())
        return;
    if (RefusesStructure()) {
        Abort();
        return;
    }
    BProgram* program = CurrentProgram();
    if (program == nullptr) {
        m_currentGroup = -1;
        return;
    }
    // Group modes write into the target group instead of adding one. Reading zones alone also
    // leaves that group's name and version untouched, hence the early return.
    if (InGroupModes()) {
        m_currentGroup = m_targetGroup;
        if (m_mode == kModeZones)
            return;
    } else {
        // A negative result means no group was added. m_currentGroup is then -1, and the read goes
        // on with the next element.
        const int added = program->AddGroup(-1, nullptr, false);
        if (added < 0) {
            // The instrument holds as many groups as it can: the group and its zones are dropped.
            m_currentGroup = -1;
            return;
        }
        m_currentGroup = added;
    }
    if (BGroup* group = CurrentGroup()) {
        group->SetName(name != nullptr ? name : "");
        group->version = HexPair(version);
    }
}

// Puts back the states that a replaced group is to keep after its tags have overwritten them: solo
// and mute in both modes, and the MIDI channel and output as well when the routing is kept. It
// therefore has to run after the group's last Set.
void BT2PatchParser::CloseGroup()
{
    if (!Refuses() && (m_mode == kModeGroup || m_mode == kModeGroupKeepRouting)) {
        if (BGroup* group = CurrentGroup()) {
            group->soloed = m_keptSolo;
            group->muted = m_keptMute;
            if (m_mode == kModeGroupKeepRouting) {
                group->midiChannel = m_keptMidiChannel;
                group->output = m_keptOutput;
            }
        }
    }
    m_currentGroup = -1;
}

void BT2PatchParser::CreateZone(const char* index, const char* groupIndex, const char* version)
{
    (void)index; // zones are appended in file order
    if (Refuses())
        return;
    if (RefusesStructure()) {
        Abort();
        return;
    }
    // Cleared before the checks, so each early return leaves no zone selected and the Set calls of
    // a dropped zone find nothing to write to.
    m_currentZone = -1;
    // The group number in the text is meaningless when reading into a chosen group, so
    // m_targetGroup replaces it there. A negative number aborts the read, whereas a number the
    // instrument has no group for just drops the zone.
    const int group = InGroupModes() ? m_targetGroup : BPrsParse::Int(groupIndex);
    if (group < 0) {
        Abort();
        return;
    }
    BProgram* program = CurrentProgram();
    // A zone of a group the instrument does not have is dropped.
    if (program == nullptr || program->GetGroup(group) == nullptr)
        return;
    const int zone = program->AddZone(group, nullptr);
    if (zone < 0)
        return;
    m_currentZone = zone;
    if (BZone* z = CurrentZone())
        z->version = HexPair(version);
}

// Adds the zone's sample to the progress, asks about a cancel, and removes the zone if no sample
// was attached to it. The removal comes last because the steps before it still use the zone.
void BT2PatchParser::CloseZone()
{
    if (Refuses()) {
        m_currentZone = -1;
        return;
    }
    BProgram* program = CurrentProgram();
    BZone* zone = CurrentZone();
    if (program != nullptr && zone != nullptr) {
        if (BSample* sample = zone->GetSample()) {
            m_sampleBytesRead += static_cast<double>(sample->numBytesLoaded);
            if (m_progress != nullptr) {
                // When the instrument states no total, the bytes read so far stand in for it,
                // which gives a share of 1 and avoids dividing by zero. With a total, 30 of 120
                // million bytes give 0.25.
                const double total = program->numBytesSamplesTotal > 0.0 ? program->numBytesSamplesTotal : m_sampleBytesRead;
                const float share = total > 0.0 ? static_cast<float>(m_sampleBytesRead / total) : 0.0f;
                const unsigned instruments = InstrumentCount();
                // Files with several instruments show two bars: instruments begun out of all, and
                // the share of samples within the current one. With the third of eight open, the
                // first bar stands at 0.375. Other reads show the sample share alone.
                if (m_mode == kModeMulti || m_mode == kModeBank) {
                    m_progressValue = instruments > 0 ? static_cast<float>(m_programsRead) / static_cast<float>(instruments) : 0.0f;
                    const BProgramContainer* container = m_engine->GetBank()->GetSlot(m_currentProgram / BEngine::kProgramsPerSlot);
                    const std::string owner = m_mode == kModeMulti ? m_engine->GetBank()->GetName()
                                                                   : (container != nullptr ? container->name : std::string());
                    // Two 32-bit numbers of ten digits make a text of 37 characters and its
                    // terminator, which fits.
                    char counts[64];
                    std::snprintf(counts, sizeof counts, " (Instrument %u / %u)", m_programsRead, instruments);
                    // The texts are members, so the pointers handed to SetState refer to strings
                    // that outlive this call.
                    m_progressText = owner + counts;
                    m_secondProgressValue = share;
                    m_progressString = program->name;
                    const float values[2] = {m_progressValue, m_secondProgressValue};
                    const char* texts[2] = {m_progressText.c_str(), m_progressString.c_str()};
                    m_progress->SetState(values, texts, 2);
                } else {
                    m_progressValue = share;
                    m_progressText = program->name;
                    const char* text = m_progressText.c_str();
                    m_progress->SetState(&m_progressValue, &text, 1);
                }
                m_progress->AddToDo(sample->fileName);
            }
        }
        if (m_progress != nullptr && m_progress->WasCancelled(0)) {
            const int answer = BMessage().Show(BString("Do you really want to cancel?"), BMessage::eIconInformation,
                                               OV::GP::Message::eTypeYesNo, OV::GP::Message::eButtonYes);
            // Abort does not leave this function: the zone is still checked and closed below, and
            // the callbacks after it refuse.
            if (answer == OV::GP::Message::eButtonYes)
                Abort();
        }
        // A zone without a sample has nothing to play. The flag tells CloseProgram that zone
        // indexes may have shifted.
        if (zone->GetSample() == nullptr) {
            program->RemoveZone(m_currentZone);
            m_zonesRemoved = true;
        }
    }
    m_currentZone = -1;
}

// Creates nothing, since a preset is read into objects that already exist. It only ends the read
// when the parser was not set up for a preset, unless the file is merely being checked.
void BT2PatchParser::CreatePreset(const char* version)
{
    (void)version;
    if (!Checking() && (!InPresetMode() || m_outputsOnly))
        Abort();
}

// Stored unchecked; the output branch of ReadSet and SetEffect test the range before they index
// with it.
void BT2PatchParser::SetOutputIdx(int index) { m_outputIndex = index; }

void BT2PatchParser::CheckOutputConfiguration()
{
    // Adding to a multi leaves its output configuration alone, so there is nothing new to check
    // then.
    if (Refuses() || m_addToMulti || m_engine == nullptr)
        return;
    m_engine->GetBank()->CheckOutputConfiguration();
}

// ---- Set ---------------------------------------------------------------------------------------

void BT2PatchParser::Set(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagList* third,
                         BT2PrsVTagList* fourth, BT2PrsVTagListList* lists)
{
    // Takes ownership before the first return, so the lists are released on each way out, also
    // when the read was aborted. The handlers below borrow plain pointers and must not keep them.
    const Lists owned{std::unique_ptr<BT2PrsVTagList>(first), std::unique_ptr<BT2PrsVTagList>(second),
                      std::unique_ptr<BT2PrsVTagList>(third), std::unique_ptr<BT2PrsVTagList>(fourth), lists};
    // The handlers read first->scope without testing the pointer, so an element without a first
    // list has to stop here.
    if (m_aborted || m_engine == nullptr || first == nullptr)
        return;
    // A check collects missing files and the library id, while a read changes the engine's
    // objects.
    if (Checking())
        CheckSet(kind, first, second);
    else
        ReadSet(kind, first, second, lists);
}

// Turns a file name from the patch into an absolute one. Content-relative names go through
// m_libraryId, so the instrument's parameters must have been handled first. Other names are taken
// relative to the patch's folder, and an empty name is returned unchanged.
BFileName BT2PatchParser::Resolve(const BFileName& file) const
{
    BFileName resolved = file;
    if (resolved.GetPathType() == BFileName::kPathContentRelative) {
        resolved = resolved.ContentDirRelativeToAbsolute(m_libraryId, 0);
    } else if (!resolved.IsEmpty()) {
        resolved.MakeAbsolute(PatchFolder());
        resolved.Flatten();
    }
    return resolved;
}

void BT2PatchParser::CheckFile(BFileName file, bool hasStoredTime, std::int64_t storedTime)
{
    if (file.IsEmpty())
        return;
    const BFileName resolved = Resolve(file);
    const bool exists = BFile::PathExists(resolved);
    // A file with a matching time stamp is accepted at once in both reporting modes. When the
    // stamp differs or cannot be read, the decision falls to the last test.
    if (exists && hasStoredTime) {
        std::string path;
        resolved.ToOSPath(path, BFileName::kStylePosix);
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            const std::int64_t modified = static_cast<std::int64_t>(status.st_mtime);
            // With a stored time of 1000, a file modified at 1007 matches and one at 1008 does
            // not.
            if (std::llabs(modified - storedTime) <= kTimeStampTolerance)
                return;
        }
    }
    // The flag switches what is collected: set, the files that do not exist; clear, the files that
    // exist but were not accepted by their time stamp.
    if (m_reportMissingFiles ? !exists : exists)
        AddToMissing(BMissingSampleResolveInfo(resolved));
}

// Looks at the three kinds that can name outside files and reads them into temporary objects, so
// the engine's instruments stay as they are.
void BT2PatchParser::CheckSet(int kind, const BT2PrsVTagList* first, const BT2PrsVTagList* second)
{
    switch (kind) {
    case kEffect:
        if (second != nullptr && second->scope == kIRCKindCode) {
            BParFX fx;
            const int top = Context();
            // The library id applies to effects of an instrument's insert and send chains;
            // elsewhere 0 is passed. SetEffect makes the same distinction when it reads.
            fx.PrsSetValues(first, second, PatchFolder(),
                            top == kCtxProgramInsertFX || top == kCtxProgramSendFX ? m_libraryId : 0);
            if (fx.effectType == BParFX::typeConvolution && !fx.irc.irFile.IsEmpty() && !BFile::PathExists(fx.irc.irFile))
                AddToMissing(BMissingSampleResolveInfo(fx.irc.irFile));
        }
        break;
    case kParameters:
        if (Context() == kCtxProgram) {
            // The instrument's own tags, read into a scratch instrument for its library id and
            // wallpaper.
            BT2PrsVTagList copy = *first;
            // PrsSetValues takes the list and the folder as changeable arguments, so it gets
            // copies and not the caller's list or m_fileName.
            BFileName folder = m_fileName;
            const std::unique_ptr<BProgram, void (*)(BProgram*)> scratch(BProgram::Create(nullptr, nullptr, 0),
                                                                         &BProgram::Destroy);
            if (scratch) {
                scratch->PrsSetValues(&copy, folder);
                // Kept for the elements that follow: Resolve needs the id to find content-relative
                // samples of this instrument.
                m_libraryId = scratch->libraryID;
                CheckFile(scratch->uiInfo.wallpaperFile, false, 0);
            }
        }
        break;
    case kSample: {
        BFileName path;
        // A missing or empty tag leaves the path empty, and CheckFile returns for an empty path
        // without reporting it.
        if (const char* text = FindTag(first, "file_ex2"); text != nullptr && *text != '\0')
            path.FromNewStylePath(BString(text), false);
        const char* stamp = FindTag(first, "lastFileModified");
        CheckFile(path, stamp != nullptr, stamp != nullptr ? BPrsParse::Int64(stamp) : 0);
        break;
    }
    default:
        break;
    }
}

// Dispatches an element by its kind to the object it describes. Several kinds are accepted in one
// context only, and an element whose object was dropped is passed over because the lookup gives
// null.
void BT2PatchParser::ReadSet(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagListList* lists)
{
    BBank* bank = m_engine->GetBank();
    switch (kind) {
    case kEffect:
        SetEffect(first, second);
        break;
    case kIntMod:
        if (Context() == kCtxIntModulators)
            SetInternalModulator(first, second, lists);
        break;
    case kExtMod:
        SetExternalModulator(first, second, lists);
        break;
    case kPresetTable:
        SetPresetTable(first);
        break;
    case kStartCriterion:
        // The scope of the list is the number of the criterion, so it is checked before it indexes
        // the array.
        if (BGroup* group = CurrentGroup(); group != nullptr && first->scope >= 0 && first->scope < BGroup::kNumStartCriteria)
            group->startCriteria[first->scope].PrsSetValues(first);
        break;
    case kPlaybackMode:
        if (BGroup* group = CurrentGroup()) {
            // The old mode is needed after the read to see whether the group moved into or out of
            // mode 4.
            const auto before = group->srcMode.mode;
            group->srcMode.PrsSetValues(first);
            BProgram* program = CurrentProgram();
            // A preset changes the mode of a group that is already loaded, so the data its samples
            // need for the new mode is searched for here.
            if (InPresetMode() && program != nullptr) {
                if (group->srcMode.mode == 6)
                    program->FindAllPitchMarks(m_currentGroup);
                else
                    program->FindAllBaseCycles(m_currentGroup);
                // Samples are reloaded only when mode 4 is entered or left: 0 to 4 and 4 to 0
                // reload, 0 to 6 and 4 to 4 do not.
                if ((before == 4) != (group->srcMode.mode == 4))
                    m_engine->IO_ReloadAllSamples(m_currentProgram, m_currentGroup, false, false);
            }
            // Mode 4 cannot stand with a sample that is not streamable, so the group falls back to
            // mode 0. This applies outside preset reads too.
            if (group->srcMode.mode == 4 && m_engine->IO_GroupContainsNonStreamableSamples(m_currentProgram, m_currentGroup))
                group->srcMode.mode = 0;
        }
        break;
    case kLoop:
        if (BZone* zone = CurrentZone())
            if (BLoop* loop = zone->GetLoop(first->scope))
                loop->PrsSetValues(first);
        break;
    case kSample:
        if (CurrentZone() != nullptr &&
            m_engine->PrsSetSample(m_currentProgram, m_currentZone, first, m_fileName, m_loadSamples) == kSampleStopsLoad)
            Abort();
        break;
    case kParameters:
        SetParameters(first);
        break;
    case kSlices:
        if (BZone* zone = CurrentZone())
            zone->PrsSetSlices(first);
        break;
    case kZoneEnvelopes:
        if (BZone* zone = CurrentZone())
            zone->PrsSetZLEs(first);
        break;
    case kVoiceGroup:
        // Context(1) is the element around the innermost one. Inside an instrument the scope picks
        // one of several limits; otherwise the limit goes to the current slot, which has a single
        // one.
        if (Context(1) == kCtxProgram) {
            if (BProgram* program = CurrentProgram(); program != nullptr && first->scope >= 0 &&
                                                      first->scope < BProgram::kNumVoiceLimits)
                program->voiceLimits[first->scope].PrsSetValues(first);
        } else if (BProgramContainer* container = bank->GetSlot(m_currentContainer)) {
            container->voiceLimit.PrsSetValues(first);
        }
        break;
    case kOutput:
        // The outputs of a loaded multi are kept when another is added to it.
        if (Context() == kCtxOutputs && !m_addToMulti && m_outputIndex >= 0 &&
            m_outputIndex < BOutputConfiguration::kMaxPartitions) {
            bank->outputConfiguration.partitions[m_outputIndex].PrsSetValues(first);
            // Reading a partition can change whether it is in use, so the count is renewed after
            // each one.
            bank->outputConfiguration.RecountPartitionsInUse();
        }
        break;
    case kScript:
        SetScript(first);
        break;
    case kAutomation:
        if (Context() == kCtxAutomation)
            SetAutomation(first);
        break;
    case kMorphGroup:
        // Each element appends a group, so the order in the file becomes the order in the
        // instrument. Morph maps below work the same way.
        if (BProgram* program = CurrentProgram(); program != nullptr && Context() == kCtxMorphGroups)
            program->morphGroups.emplace_back().PrsSetValues(first);
        break;
    case kMorphMap:
        if (BProgram* program = CurrentProgram(); program != nullptr && Context() == kCtxMorphMaps) {
            BDyxMorphMap& map = program->morphMaps.emplace_back();
            // A map from text has no kind until its "type" tag names one.
            map.type = 0;
            map.PrsSetValues(first);
        }
        break;
    default:
        // Play position and loop offsets are not read.
        break;
    }
}

// Reads one effect into a group, an output partition or one of the instrument's chains, depending
// on the context. The slot number is checked separately in each branch, because the chains have
// their own lengths. An effect the chain cannot run aborts the read and sets m_unsupported.
void BT2PatchParser::SetEffect(const BT2PrsVTagList* first, const BT2PrsVTagList* second)
{
    const int top = Context();
    const int n = SlotIndex(first->scope);
    if (top == kCtxGroupInsertFX) {
        BGroup* group = CurrentGroup();
        if (group == nullptr || n < 0 || n >= BGroup::kNumFX)
            return;
        BParFX* fx = FreshBlock(group->effects, n);
        if (fx == nullptr)
            return;
        fx->PrsSetValues(first, second, PatchFolder(), 0);
        // Checked after reading, because the type is known only once the tags are in the block.
        // Type 36 is the last one accepted here, and a second surround panner in the chain is
        // refused.
        if (fx->effectType > kLastInsertType ||
            (fx->effectType == BParFX::typeSurroundPanner && OtherSurroundPanner(group->effects, BGroup::kNumFX, n))) {
            // The slot is not left holding an effect it cannot run.
            group->effects.Clear(n);
            Abort();
            m_unsupported = true;
        }
        return;
    }
    BProgram* program = CurrentProgram();
    if (top == kCtxOutputs && !m_addToMulti) {
        if (m_outputIndex < 0 || m_outputIndex >= BOutputConfiguration::kMaxPartitions || n < 0 ||
            n >= BOutputConfiguration::kNumFXSlots)
            return;
        BOutputConfiguration::OutputPartition& partition = m_engine->GetBank()->outputConfiguration.partitions[m_outputIndex];
        BParFX& fx = partition.fx[n];
        fx.ResetParameters();
        std::uint16_t field = 0;
        std::uint32_t flags = 0;
        // An output belongs to no single instrument, so the library id for the effect's files is
        // asked of the engine rather than taken from a program.
        m_engine->FindLibraryInstrument(-1, field, flags);
        fx.PrsSetValues(first, second, PatchFolder(), field);
        // A partition holds its effects directly, without empty slots to test for, so
        // OtherSurroundPanner does not fit here. The slot just read is skipped, as it would match
        // itself.
        for (int s = 0; s < BOutputConfiguration::kNumFXSlots; ++s)
            if (s != n && fx.effectType == BParFX::typeSurroundPanner &&
                partition.fx[s].effectType == BParFX::typeSurroundPanner) {
                Abort();
                m_unsupported = true;
            }
        return;
    }
    if (top == kCtxProgramInsertFX || top == kCtxProgramSendFX) {
        if (program == nullptr || n < 0 || n >= BInsertBus::kNumSlots)
            return;
        // Picks the chain that receives the effect: the sends for a send context, the insert bus a
        // preset was aimed at, the master bus for preset location 20, and the main bus in the
        // remaining cases. It stays null when that bus does not exist, and the effect is then
        // dropped.
        BParameterArraySer<BParFX, BInsertBus::kNumSlots>* chain = nullptr;
        if (top == kCtxProgramSendFX) {
            chain = &program->sendFXPars;
        } else if (InPresetMode() && m_presetBus >= 0) {
            if (m_presetBus < BProgram::kNumInsertBuses && program->insertBuses[m_presetBus] != nullptr)
                chain = &program->insertBuses[m_presetBus]->fxParams;
        } else if (InPresetMode() && m_presetLocation == 20) {
            if (program->masterFXBus != nullptr)
                chain = &program->masterFXBus->fxParams;
        } else if (program->mainBus != nullptr) {
            chain = &program->mainBus->fxParams;
        }
        if (chain == nullptr)
            return;
        BParFX* fx = FreshBlock(*chain, n);
        if (fx == nullptr)
            return;
        fx->PrsSetValues(first, second, PatchFolder(), program->libraryID);
        const bool send = top == kCtxProgramSendFX;
        // A send slot accepts types 37 to 46, so 36 is refused there. An insert chain is limited
        // to one surround panner.
        if ((send && (fx->effectType < kSendTypeFirst || fx->effectType > kSendTypeLast)) ||
            (!send && fx->effectType == BParFX::typeSurroundPanner && OtherSurroundPanner(*chain, BInsertBus::kNumSlots, n))) {
            Abort();
            m_unsupported = true;
            return;
        }
        if (fx->effectType == BParFX::typeConvolution && !fx->irc.irFile.IsEmpty() &&
            !BFile::PathExists(fx->irc.irFile)) {
            // The path can be tested only after the tags are read. When the file is not there, the
            // engine's answer replaces it.
            const BFileName found = m_engine->ResolveMissingSample(fx->irc.irFile);
            fx->irc.irFile = found;
        }
    }
}

void BT2PatchParser::SetInternalModulator(const BT2PrsVTagList* first, const BT2PrsVTagList* second,
                                          const BT2PrsVTagListList* lists)
{
    BGroup* group = CurrentGroup();
    const int n = SlotIndex(first->scope);
    if (group == nullptr || n < 0 || n >= BGroup::kNumIntMods)
        return;
    BParInternalMod* mod = group->intMods.Get(n);
    // A preset replaces the settings of a modulator but not what it controls, so an existing
    // target list is kept if it has entries.
    const bool keepTargets = InPresetMode() && mod != nullptr && mod->targetList.count > 0;
    BParModTargetList kept;
    // Has to be copied before FreshBlock, which resets the same block and its targets with it.
    if (keepTargets)
        kept.Clone(mod->targetList);
    mod = FreshBlock(group->intMods, n);
    if (mod == nullptr)
        return;
    mod->PrsSetValues(lists, first, second, n);
    // Put back after PrsSetValues, so the kept targets win over those in the preset.
    if (keepTargets)
        mod->targetList.Clone(kept);
}

void BT2PatchParser::SetExternalModulator(BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagListList* lists)
{
    BGroup* group = CurrentGroup();
    // The scope is used directly as the slot, unlike for internal modulators, where SlotIndex
    // translates it.
    const int n = first->scope;
    if (group == nullptr || n < 0 || n >= BGroup::kNumExtMods)
        return;
    // A table belongs to the first target.
    if (second != nullptr && lists != nullptr && !lists->lists.empty() && lists->lists.front() != nullptr) {
        auto* target = const_cast<BT2PrsVTagList*>(lists->lists.front());
        // The table's tags are appended to the target's own list, so PrsSetValues meets them as
        // part of that target. This has to happen before the call below; without a first target
        // the table is left out.
        target->tags.insert(target->tags.end(), second->tags.begin(), second->tags.end());
    }
    BParExternalMod* mod = FreshBlock(group->extMods, n);
    if (mod == nullptr)
        return;
    mod->PrsSetValues(lists, first, n);
}

// Loads a table preset into one modulator of the current group. Slots count the internal
// modulators first and the external ones after them, so slot kNumIntMods is external modulator 0.
void BT2PatchParser::SetPresetTable(const BT2PrsVTagList* first)
{
    BGroup* group = CurrentGroup();
    const int slot = m_presetSlot;
    if (group == nullptr || slot < 0 || slot >= BGroup::kNumMods)
        return;
    BParModBase* mod = nullptr;
    if (slot < BGroup::kNumIntMods) {
        BParInternalMod* existing = group->intMods.Get(slot);
        // An internal modulator that has targets keeps its settings and gets just the new table
        // and curve. One without targets is reset or created first, as the external ones are in
        // both cases.
        mod = existing != nullptr && existing->targetList.count > 0 ? existing : FreshBlock(group->intMods, slot);
    } else {
        mod = FreshBlock(group->extMods, slot - BGroup::kNumIntMods);
    }
    if (mod == nullptr)
        return;
    // Table and curve are both read from the same list and go to target 0.
    mod->PrsSetTable(first, 0);
    mod->PrsSetCurve(first, 0);
}

// The same element kind describes the multi, a slot, an instrument, a group, a zone or the
// outputs; the innermost context decides which one reads the list.
void BT2PatchParser::SetParameters(BT2PrsVTagList* first)
{
    BBank* bank = m_engine->GetBank();
    switch (Context()) {
    case kCtxBank:
        if (!m_addToMulti)
            bank->PrsSetValues(first);
        break;
    case kCtxContainer:
        if (BProgramContainer* container = bank->GetSlot(m_currentContainer))
            container->PrsSetValues(first);
        break;
    case kCtxProgram:
        if (BProgram* program = CurrentProgram()) {
            BFileName file = m_fileName;
            program->PrsSetValues(first, file);
            BFileName& wallpaper = program->uiInfo.wallpaperFile;
            // Tested after the instrument has read its tags. A wallpaper that is not on disk is
            // replaced by what the engine finds for it.
            if (!wallpaper.IsEmpty() && !BFile::PathExists(wallpaper))
                wallpaper = m_engine->ResolveMissingSample(wallpaper);
            // Later elements resolve their file names with this id, so the instrument's parameters
            // have to come before its samples.
            m_libraryId = program->libraryID;
        }
        break;
    case kCtxGroup:
        if (BGroup* group = CurrentGroup())
            group->PrsSetValues(first);
        break;
    case kCtxZone:
        if (BZone* zone = CurrentZone())
            zone->PrsSetValues(first);
        break;
    case kCtxOutputs:
        if (!m_addToMulti)
            bank->outputConfiguration.PrsSetValues(first);
        break;
    default:
        break;
    }
}

// Reads a script into a slot of the instrument or the multi. The slot's parser is reset before its
// parameters change, so it does not go on with a state built from the old script.
void BT2PatchParser::SetScript(const BT2PrsVTagList* first)
{
    const int n = SlotIndex(first->scope);
    if (Context(1) == kCtxProgram) {
        BProgram* program = CurrentProgram();
        if (program == nullptr || n < 0 || n >= BProgram::kNumScriptSlots)
            return;
        if (program->scriptParsers[n] != nullptr)
            program->scriptParsers[n]->Reset();
        // Whether the editor is open belongs to the current session when a preset is loaded, so
        // the state is saved and put back. A file read takes the stored one.
        const bool editorOpen = program->scriptPars[n].sourceEditorOpen;
        program->scriptPars[n].PrsSetValues(first);
        if (InPresetMode())
            program->scriptPars[n].sourceEditorOpen = editorOpen;
    } else if (Context(1) == kCtxBank && !m_addToMulti) {
        BBank* bank = m_engine->GetBank();
        if (n < 0 || n >= BBank::kNumScriptSlots)
            return;
        if (bank->scriptParsers[n] != nullptr)
            bank->scriptParsers[n]->Reset();
        const bool editorOpen = bank->scriptPars[n].sourceEditorOpen;
        bank->scriptPars[n].PrsSetValues(first);
        if (InPresetMode())
            bank->scriptPars[n].sourceEditorOpen = editorOpen;
    }
}

// Appends an automation entry to the slot, instrument or group that encloses the element, then
// removes it again if it is of no use. groupIdx stays -1 unless the owner is a group.
void BT2PatchParser::SetAutomation(const BT2PrsVTagList* first)
{
    BHeapArray<BAutomationObject>* list = nullptr;
    int groupIdx = -1;
    switch (Context(1)) {
    case kCtxContainer:
        if (BProgramContainer* container = m_engine->GetBank()->GetSlot(m_currentContainer))
            list = &container->automation;
        break;
    case kCtxProgram:
        if (BProgram* program = CurrentProgram())
            list = &program->automation;
        break;
    case kCtxGroup:
        if (BGroup* group = CurrentGroup()) {
            list = &group->automation;
            groupIdx = m_currentGroup;
        }
        break;
    default:
        break;
    }
    if (list == nullptr)
        return;
    const int at = list->Count();
    // The list grows by one first, and the entry is filled in place. If growing fails, the element
    // is dropped and the list is not touched further.
    if (!list->ReNew(at + 1))
        return;
    // The reference is taken after growing, because a resize may move the entries.
    BAutomationObject& object = (*list)[at];
    object.PrsSetValues(m_currentProgram, groupIdx, first);
    object.engine = m_engine;
    // An entry without a parameter is dropped, and so is one equal to an earlier entry. The loop
    // runs up to at, so the new entry is not compared with itself.
    bool drop = object.parTag == parTagNone;
    for (int i = 0; i < at && !drop; ++i)
        drop = (*list)[i].IsEqual(object);
    // Setting the old count cuts off the new last entry: with three entries before, the fourth
    // goes and the three stay.
    if (drop)
        list->ReNew(at);
}
