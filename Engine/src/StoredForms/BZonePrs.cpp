// Reading a zone from the version-2 and older text patches.
#include "Engine/Model/BZone.h"

#include "Core/BChainedList.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Samples/BSample.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Stored slice lists beyond this many entries are damaged data, not slices.
constexpr int kMaxStoredSlices = 65536;
// The editor tab that no longer exists; zones saved on it open on the first tab.
constexpr int kRetiredEditorTab = 3;
// Pan of files before this version runs 0..1.
constexpr unsigned short kFirstBipolarPanVersion = 112;

// Saturates instead of wrapping, so a stored 70000 becomes 32767 and a later limit of 127 still
// lands on the upper edge. A plain cast would turn 65536 into 0 and move the value to the wrong
// end of its range.
std::int16_t to16(std::int32_t v) noexcept
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

// "x12", "y12", "c12": the breakpoint number and which of its values; false for other names.
bool breakpointTag(const char* name, char& kind, long& number)
{
    // The digit after the letter keeps ordinary names that begin with x, y or c from being taken
    // for breakpoints: "c12" passes, "curve" does not.
    if (name == nullptr || (name[0] != 'x' && name[0] != 'y' && name[0] != 'c') ||
        !std::isdigit(static_cast<unsigned char>(name[1])))
        return false;
    kind = name[0];
    char* end = nullptr;
    // A number too large for long comes back as the largest long, which the range check in
    // PrsSetZLEs then rejects.
    number = std::strtol(name + 1, &end, 10);
    return true;
}

} // namespace

// Runs after the whole list is read because the low and high limits, and the two sample markers,
// are checked against each other, and the tags may come in any order. previousEnd is the sampleEnd
// the zone had before reading. Ends are stored as zero or a negative offset from the last frame:
// with 1000 frames, -100 ends playback at frame 900.
void BZone::prsCorrectAfterList(std::int32_t readStart, std::int32_t readEnd, std::int32_t previousEnd) noexcept
{
    // Velocity 0 is not a playable lower limit, so the range begins at 1, while keys begin at 0.
    if (lowVelocity <= 0)
        lowVelocity = 1;
    if (highVelocity >= 128) {
        highVelocity = 127;
        // Once high is cut to 127, low can lie above it only if it was 128 or more itself:
        // 150..200 becomes 127..127.
        if (lowVelocity >= 128)
            lowVelocity = 127;
    } else if (lowVelocity > highVelocity) {
        // Crossed limits collapse onto the high one, so low 100 with high 60 gives 60..60.
        lowVelocity = highVelocity;
    }

    if (lowKey < 0)
        lowKey = 0;
    if (highKey >= 128) {
        highKey = 127;
        if (lowKey >= 128)
            lowKey = 127;
    } else if (lowKey > highKey) {
        lowKey = highKey;
    }

    rootKey = std::clamp<std::int16_t>(rootKey, 0, 127);

    const std::int32_t frames = GetSampleFrames();
    // The start is held against the end from before the read, not against readEnd. It must leave
    // kMinPlayFrames before that end, or it is moved back to exactly that distance. Without a
    // sample there is no length to compare with, and just the sign is limited.
    sampleStart = std::max(readStart, 0);
    if (sample != nullptr && static_cast<std::int64_t>(sampleStart) + kMinPlayFrames >=
                                 static_cast<std::int64_t>(frames) + previousEnd)
        sampleStart = frames + previousEnd - kMinPlayFrames;
    sampleEnd = std::min(readEnd, 0);
    // Now the end gives way to the start settled above, so at least kMinPlayFrames remain between
    // them. The comparison is done in 64 bits because a damaged start near the 32-bit limit would
    // overflow when the minimum is added.
    if (sample != nullptr && static_cast<std::int64_t>(frames) + sampleEnd <
                                 static_cast<std::int64_t>(sampleStart) + kMinPlayFrames)
        sampleEnd = sampleStart + kMinPlayFrames - frames;
    // The copies come last, since start and end may both have changed above.
    writeMarkerCopies();
    displayedModRange = sampleStartModRange;
}

// Sorts the slices into place by their stored index, closes the gaps and hands the result to the
// sample info. Four entries with the indexes 0, 2, 2 and 9 give a list of two: 9 is outside 0..3,
// and the later of the two entries for 2 wins.
void BZone::prsInstallSlices(ov::array_ref<const PrsSlice> slices)
{
    const int n = static_cast<int>(slices.size());
    std::vector<BSliceEntry> placed(slices.size());
    std::vector<bool> filled(slices.size(), false);
    for (const PrsSlice& s : slices) {
        if (s.index < 0 || s.index >= n)
            continue;
        // The float position is derived again from the integer one, so the two agree in the
        // installed list.
        placed[static_cast<std::size_t>(s.index)] =
            BSliceEntry{s.entry.position, static_cast<float>(s.entry.position), s.entry.flags};
        filled[static_cast<std::size_t>(s.index)] = true;
    }
    // Indexes that no slice filled would leave entries at frame 0 in the middle of the list.
    std::vector<BSliceEntry> list;
    list.reserve(slices.size());
    for (int i = 0; i < n; ++i)
        if (filled[static_cast<std::size_t>(i)])
            list.push_back(placed[static_cast<std::size_t>(i)]);
    sampleInfo.SetSliceList(GetSampleFrames(), list.data(), static_cast<int>(list.size()));
    // Must follow SetSliceList, as it works on the zone's newly installed slices.
    PrepareSlices(true);
}

// Reads the zone's own tags through a cursor and returns how many were consumed. Fields whose tag
// is absent keep their present value, except sampleStartModRange, which is reset first. The sample
// markers are gathered in locals and reach the zone through prsCorrectAfterList.
int BZone::PrsSetValues(const BT2PrsVTagList* tags)
{
    // Kept before anything is read, because the correction limits the new start by the old end.
    const std::int32_t previousEnd = sampleEnd;
    std::int32_t readStart = sampleStart;
    std::int32_t readEnd = sampleEnd;
    // -1 stands when the list has no tag for the range, so a value from an earlier state of the
    // zone does not survive the read.
    sampleStartModRange = -1;

    BT2PrsVTagCursor c(tags);
    // The names are tried in one fixed order within a pass, and the loop goes on while the cursor
    // grants another pass, so tags in a different order are still reached.
    while (c.NextPass()) {
        const char* v;
        if ((v = c.Take("sampleStart")))
            readStart = BPrsParse::Int(v);
        if ((v = c.Take("sampleEnd")))
            readEnd = BPrsParse::Int(v);
        if ((v = c.Take("sampleStartModRange")))
            sampleStartModRange = BPrsParse::Int(v);
        if ((v = c.Take("lowKey")))
            lowKey = to16(BPrsParse::Int(v));
        if ((v = c.Take("highKey")))
            highKey = to16(BPrsParse::Int(v));
        if ((v = c.Take("lowVelocity")))
            lowVelocity = to16(BPrsParse::Int(v));
        if ((v = c.Take("highVelocity")))
            highVelocity = to16(BPrsParse::Int(v));
        if ((v = c.Take("fadeLowKey")))
            fadeLowKey = to16(BPrsParse::Int(v));
        if ((v = c.Take("fadeHighKey")))
            fadeHighKey = to16(BPrsParse::Int(v));
        if ((v = c.Take("fadeLowVelo")))
            fadeLowVelo = to16(BPrsParse::Int(v));
        if ((v = c.Take("fadeHighVelo")))
            fadeHighVelo = to16(BPrsParse::Int(v));
        if ((v = c.Take("rootKey")))
            rootKey = to16(BPrsParse::Int(v));
        if ((v = c.Take("zoneVolume")))
            zoneVolume = BPrsParse::Float(v);
        if ((v = c.Take("zonePan")))
            zonePan = BPrsParse::Float(v);
        if ((v = c.Take("zoneTune")))
            zoneTune = BPrsParse::Float(v);
        if ((v = c.Take("morphGroupIdx")))
            morphGroupIdx = BPrsParse::Int(v);
        // A grid mode this build does not know is left under the cursor: not used, not counted.
        if (const BT2PrsVTag* t = c.Current(); t != nullptr && t->name != nullptr && std::strcmp(t->name, "gridMode") == 0) {
            // The text is compared with the name of each known mode, and the tag is consumed on a
            // match alone. That keeps an unknown mode out of the returned count and leaves
            // gridMode as it was.
            for (int mode = gridModeNone; mode <= gridModeAuto; ++mode) {
                if (t->value != nullptr && std::strcmp(t->value, GridModeName(mode)) == 0) {
                    gridMode = mode;
                    c.Consume();
                    break;
                }
            }
        }
        if ((v = c.Take("fixedUnitNum")))
            fixedUnitNum = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("fixedUnitDenom")))
            fixedUnitDenom = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("measureNum")))
            measureNum = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("measureDenom")))
            measureDenom = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("tempoScaling")))
            tempoScaling = BPrsParse::Float(v);
        // Taken for its effect on the cursor and the count; the value is dropped because the zone
        // has no use for it here.
        c.Take("propagateToSliceList");
        if ((v = c.Take("slicerSens")))
            slicerSens = BPrsParse::Float(v);
        if ((v = c.Take("isReferenceZone")))
            isReferenceZone = BPrsParse::Flag(v);
        if ((v = c.Take("selected")))
            selected = BPrsParse::Flag(v);
        if ((v = c.Take("zoomScaleX")))
            zoomScaleX = BPrsParse::Int(v);
        if ((v = c.Take("zoomScaleY")))
            zoomScaleY = BPrsParse::Float(v);
        if ((v = c.Take("selectedLoopIdx")))
            selectedLoopIdx = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("zleIdxDisplayed")))
            zleIdxDisplayed = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("grooveBoxID")))
            grooveBoxID = BPrsParse::Int(v);
        if ((v = c.Take("kettlorMapPos")))
            kettlorMapPos = BPrsParse::Int(v);
        if ((v = c.Take("kettlorMapPosGrabStart")))
            kettlorMapPosGrabStart = BPrsParse::Int(v);
        if ((v = c.Take("curEditorTab")))
            curEditorTab = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("version"))) {
            std::uint16_t parsed = 0;
            // A version text that does not parse leaves the zone's version alone instead of
            // storing the 0 of the local.
            if (BPrsParse::Version(v, parsed))
                version = parsed;
        }
    }

    prsCorrectAfterList(readStart, readEnd, previousEnd);
    if (curEditorTab == kRetiredEditorTab)
        curEditorTab = 0;
    return c.Consumed();
}

// Replaces the zone's slices with those of the list and returns the number of tags consumed. A
// zone without a sample reads nothing, since slice positions are frames of that sample.
int BZone::PrsSetSlices(const BT2PrsVTagList* tags)
{
    if (sample == nullptr)
        return 0;
    // Cleared before reading, so the old record does not stay behind when the list turns out to
    // hold no slices.
    sampleInfo.ClearRecord();

    std::vector<PrsSlice> read;
    // Index and entry live outside the loop on purpose: a group that leaves out a tag takes over
    // the value of the group before it.
    int index = 0;
    BSliceEntry entry;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const int before = c.Consumed();
        const char* v;
        if ((v = c.Take("index")))
            index = BPrsParse::Int(v);
        if ((v = c.Take("pos"))) {
            entry.position = BPrsParse::Int(v);
            entry.positionF = static_cast<float>(entry.position);
        }
        if ((v = c.Take("flags")))
            entry.flags = BPrsParse::Int(v);
        // One slice is recorded per pass that consumed something. Beyond kMaxStoredSlices tags are
        // still consumed and counted, but the list stops growing.
        if (c.Consumed() != before && static_cast<int>(read.size()) < kMaxStoredSlices)
            read.push_back({index, entry});
    }

    if (!read.empty())
        prsInstallSlices(read);
    return c.Consumed();
}

// Rebuilds the zone's level envelopes from one flat list, in which an "index" tag starts an
// envelope and the tags after it describe it. The envelope is collected in locals and written by
// install when the next index arrives or the list ends.
int BZone::PrsSetZLEs(const BT2PrsVTagList* tags)
{
    if (sample == nullptr)
        return 0;
    // All envelopes are cleared, so those the list does not mention end up empty rather than
    // keeping old points.
    for (BZoneLevelEnv& env : levelEnvs)
        env.Clear();

    // Attributes a group leaves out keep the previous group's values.
    int envIndex = -1;
    bool open = false;
    std::int32_t extMod = -1; // not bound until a group names its modulator
    std::int32_t loopStart = 0, loopLength = 0, target = -1, targetIdx = 0;
    bool loopActive = false, speedLock = false;
    std::vector<BZoneLevelEnvSegment> points;

    // Writes the collected envelope to the zone. It reads the locals by reference, so it has to
    // run before envIndex and points are changed for the next envelope.
    auto install = [&] {
        BZoneLevelEnv* env = GetLevelEnv(envIndex);
        if (env == nullptr)
            return; // an index outside 0..15 has no envelope to receive it
        env->SetEnv(points.data(), static_cast<int>(points.size()));
        env->SetExtModIdx(static_cast<std::int16_t>(extMod));
        env->loopStart = loopStart;
        env->loopLength = loopLength;
        env->loopActive = loopActive;
        env->speedLock = speedLock;
        env->target = target;
        env->targetIdx = static_cast<std::int8_t>(targetIdx);
    };

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v;
        if ((v = c.Take("index"))) {
            // Repeating the current index continues its envelope.
            const int next = BPrsParse::Int(v);
            // For the indexes 0, 0, 3 the second 0 adds to the open envelope, the 3 installs
            // envelope 0, and envelope 3 is installed after the loop.
            if (!open || next != envIndex) {
                if (open)
                    install();
                envIndex = next;
                open = true;
                // Points belong to one envelope and are dropped here, while the loop, target and
                // modulator values carry over.
                points.clear();
            }
        }
        if ((v = c.Take("extModIdx")))
            extMod = BPrsParse::Int(v);
        if ((v = c.Take("loopStart")))
            loopStart = BPrsParse::Int(v);
        if ((v = c.Take("loopLength")))
            loopLength = BPrsParse::Int(v);
        if ((v = c.Take("loopActive")))
            loopActive = BPrsParse::Flag(v);
        if ((v = c.Take("speedLock")))
            speedLock = BPrsParse::Flag(v);
        if ((v = c.Take("target")))
            target = BModTargetBase::GetTargetFromXMLName(v);
        if ((v = c.Take("targetIdx")))
            targetIdx = BPrsParse::Int(v);
        // Takes a whole run of breakpoint tags within one pass and stops at the first other name,
        // which stays under the cursor for the Take calls.
        for (const BT2PrsVTag* t = c.Current(); t != nullptr; t = c.Current()) {
            char kind = 0;
            long n = 0;
            if (!breakpointTag(t->name, kind, n))
                break;
            c.Consume();
            // Numbers past the envelope's capacity would only grow the list for SetEnv to cut.
            if (n < 0 || n >= BZoneLevelEnv::kMaxSegments)
                continue;
            // Numbers may arrive in any order: an "x3" on an empty list makes points 0 to 3, and
            // the three before it keep their defaults until their own tags come.
            if (points.size() <= static_cast<std::size_t>(n))
                points.resize(static_cast<std::size_t>(n) + 1);
            BZoneLevelEnvSegment& p = points[static_cast<std::size_t>(n)];
            if (kind == 'x')
                p.position = BPrsParse::Int(t->value);
            else if (kind == 'y')
                p.level = BPrsParse::Float(t->value);
            else
                p.curve = BPrsParse::Float(t->value);
        }
    }
    // The last envelope has no following index to trigger its install. Without any index tag
    // nothing is installed.
    if (open)
        install();
    return c.Consumed();
}

// Reads the older form, a flat list where each tag is compared with all known names, so order does
// not matter and the last of repeated tags wins. Unknown names are passed over, and the result is
// 0 whatever was read.
int BZone::PrsSetParametersPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion)
{
    const std::int32_t previousEnd = sampleEnd;
    std::int32_t readStart = sampleStart;
    std::int32_t readEnd = sampleEnd;
    SetSampleStartModRange(-1);

    struct IntField {
        const char* name;
        std::int16_t BZone::*field;
    };
    // The 16-bit fields share one conversion, so they are listed with their member pointers
    // instead of being tested one by one.
    static constexpr IntField kMapping[] = {
        {"lowKey", &BZone::lowKey},           {"highKey", &BZone::highKey},
        {"lowVelocity", &BZone::lowVelocity}, {"highVelocity", &BZone::highVelocity},
        {"fadeLowKey", &BZone::fadeLowKey},   {"fadeHighKey", &BZone::fadeHighKey},
        {"fadeLowVelo", &BZone::fadeLowVelo}, {"fadeHighVelo", &BZone::fadeHighVelo},
        {"rootKey", &BZone::rootKey},
    };
    // Remembers whether the list itself set the pan. A pan the zone already had is in the new
    // range and must not be converted.
    bool panRead = false;
    for (const BPrsVTag& tag : tags) {
        for (const IntField& f : kMapping)
            if (tag.Is(f.name))
                this->*f.field = to16(BPrsParse::Int(tag.Value()));
        if (tag.Is("zoneVolume"))
            zoneVolume = BPrsParse::Float(tag.Value());
        if (tag.Is("zonePan")) {
            zonePan = BPrsParse::Float(tag.Value());
            panRead = true;
        }
        if (tag.Is("zoneTune"))
            zoneTune = BPrsParse::Float(tag.Value());
        if (tag.Is("slicerSens"))
            slicerSens = BPrsParse::Float(tag.Value());
        if (tag.Is("sampleStart"))
            readStart = BPrsParse::Int(tag.Value());
        if (tag.Is("sampleEnd"))
            readEnd = BPrsParse::Int(tag.Value());
        if (tag.Is("isReferenceZone"))
            isReferenceZone = BPrsParse::Flag(tag.Value());
    }
    // Done once after the loop, so a repeated tag is not converted twice. Version 111 maps 0, 0.5
    // and 1 to -1, 0 and 1; version 112 is taken as stored.
    if (panRead && dataVersion < kFirstBipolarPanVersion)
        zonePan = zonePan * 2.0f - 1.0f;
    prsCorrectAfterList(readStart, readEnd, previousEnd);
    return 0;
}
