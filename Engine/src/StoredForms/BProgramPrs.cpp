// The instrument element of the version-2 text patch format.
#include "Engine/Model/BProgram.h"

#include "Core/BFileName.h"
#include "Core/BPrsParse.h"
#include "Core/BString.h"
#include "Core/BT2PrsVTagList.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Applies the tags of an instrument element to a BProgram. PrsSetValues goes through them with a
// cursor, pass after pass, and writes most values straight to their fields. HeldValues keeps those
// that depend on another tag or need a default when their own is missing; they are settled after
// the loop, when the version and library ids are known. The library id is converted last, and the
// flag set with it records its new form.
constexpr std::uint32_t kLoadingFlagLibraryInSecondID = 0x10;
constexpr std::uint32_t kLoadingFlagLibraryIDHexForm = 0x20;
// Data versions below this one store the tune as a ratio, later ones in octaves.
constexpr std::uint16_t kTuneInOctavesVersion = 0x70;

// Values that take effect only after the last tag, with whether their tag was present.
struct HeldValues {
    bool haveTune = false;
    float tune = 0.0f;
    bool haveCC7MaxVolume = false;
    std::int32_t cc7MaxVolume = 0;
    // These three need no presence flag: a missing tag and an empty one both end as empty text.
    std::string credits;
    std::string author;
    std::string url;
    bool haveWallpaper = false;
    std::string wallpaper;
};

// The modes are 0, 1 and 3, with no 2. An unknown name returns false and leaves mode untouched, so
// the caller can keep its earlier value.
bool parseCC64Mode(const char* value, std::int32_t& mode)
{
    if (std::strcmp(value, "cc64_mode_sustain_plus_controller") == 0)
        mode = 0;
    else if (std::strcmp(value, "cc64_mode_sustain_without_controller") == 0)
        mode = 1;
    else if (std::strcmp(value, "cc64_mode_controller_only") == 0)
        mode = 3;
    else
        return false;
    return true;
}

// The library id was written as a decimal number whose digits are meant as hexadecimal digits.
std::uint32_t decimalDigitsToHex(std::uint32_t l)
{
    // Each decimal digit moves into its own group of four bits: 1234 splits into 1, 2, 3 and 4 and
    // becomes 0x1234, which is 4660.
    return ((l / 1000) << 12) | (((l % 1000) / 100) << 8) | (((l % 100) / 10) << 4) | (l % 10);
}

} // namespace

// A null list changes nothing and returns 0. Otherwise fields without a tag keep their values,
// except the held ones, which are reset: tune to 1, cc7MaxVolume to 0, and the wallpaper and the
// three info texts to empty. instrumentFile serves only as the base for a relative wallpaper path.
int BProgram::PrsSetValues(BT2PrsVTagList* tags, BFileName& instrumentFile)
{
    if (tags == nullptr)
        return 0;

    HeldValues held;
    UIInfo& ui = uiInfo;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        if ((v = c.Take("numBytesSamplesTotal")))
            numBytesSamplesTotal = BPrsParse::Double(v);
        // Taken without using the value, so that the tag does not remain unhandled.
        c.Take("useGroupMIDIChannel");
        if ((v = c.Take("transpose")))
            transpose = static_cast<std::int8_t>(BPrsParse::Int(v));
        if ((v = c.Take("volume")))
            volume = BPrsParse::Float(v);
        if ((v = c.Take("pan")))
            pan = BPrsParse::Float(v);
        // Held because its meaning depends on the version, which is taken later in the pass. A
        // stored 1.0 is a ratio of 1 below version 0x70, but one octave from 0x70 on, which gives
        // a ratio of 2.
        if ((v = c.Take("tune"))) {
            held.haveTune = true;
            held.tune = BPrsParse::Float(v);
        }
        if ((v = c.Take("lowVelocity")))
            lowVelocity = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("highVelocity")))
            highVelocity = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("lowKey")))
            lowKey = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("highKey")))
            highKey = static_cast<std::uint8_t>(BPrsParse::Int(v));
        if ((v = c.Take("defaultKeyKeySwitch")))
            defaultKeyKeySwitch = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("dfdChannelPreloadSize")))
            dfdChannelPreloadSize = BPrsParse::Int(v);
        if ((v = c.Take("libraryID")))
            libraryID = static_cast<std::uint32_t>(BPrsParse::Int(v));
        if ((v = c.Take("loadingFlags")))
            loadingFlags = static_cast<std::uint32_t>(BPrsParse::Int(v));
        // Files that keep the library in the second id write it as the plain id plus this flag.
        if ((loadingFlags & kLoadingFlagLibraryInSecondID) != 0 && secondLibraryID <= 0xFFFF) {
            // Plain id 1234 becomes 1234 * 65536 = 80871424. That exceeds 0xFFFF, so the test
            // above fails on later passes; without it the next pass would overwrite the moved id
            // with the 0 now in libraryID.
            secondLibraryID = libraryID << 16;
            // Zero also passes unchanged through the digit conversion at the end, so an id moved
            // to the second field is not converted.
            libraryID = 0;
        }
        if ((v = c.Take("groupSolo")))
            groupSolo = BPrsParse::Flag(v);
        // Looks at the tag before consuming it, because the text must first prove to be a known
        // mode. An unknown one stays unconsumed and cc64Mode keeps its value.
        if (const BT2PrsVTag* t = c.Current(); t != nullptr && t->name != nullptr && std::strcmp(t->name, "cc64Mode") == 0) {
            if (t->value != nullptr && parseCC64Mode(t->value, cc64Mode))
                c.Consume();
        }
        if ((v = c.Take("useStdCC_7_10")))
            useStdCC_7_10 = BPrsParse::Flag(v);
        if ((v = c.Take("useStdCC_120_123")))
            useStdCC_120_123 = BPrsParse::Flag(v);
        // Held so that a missing tag can reset the field to 0 after the loop.
        if ((v = c.Take("cc7MaxVolume"))) {
            held.haveCC7MaxVolume = true;
            held.cc7MaxVolume = BPrsParse::Int(v);
        }
        if ((v = c.Take("autoLoadMode")))
            autoLoadMode = BPrsParse::Flag(v);
        // A second tag name for the field that useStdCC_7_10 sets; if a list has both, the one
        // read later wins.
        if ((v = c.Take("createStdCCAutObj")))
            useStdCC_7_10 = BPrsParse::Flag(v);
        if ((v = c.Take("activeGroupIdx")))
            ui.activeGroupIdx = BPrsParse::Int(v);
        if ((v = c.Take("scriptIdxEdited")))
            ui.scriptIdxEdited = BPrsParse::Int(v);
        if ((v = c.Take("ifxBeingEdited")))
            ui.ifxBeingEdited = BPrsParse::Flag(v);
        if ((v = c.Take("idxIFXBeingEdited")))
            ui.idxIFXBeingEdited = BPrsParse::Int(v);
        if ((v = c.Take("sfxBeingEdited")))
            ui.sfxBeingEdited = BPrsParse::Flag(v);
        if ((v = c.Take("mapEditListMode")))
            ui.mapEditListMode = BPrsParse::Flag(v);
        c.Take("mapEditAutoSelectGroups");
        if ((v = c.Take("mapEditLocked")))
            ui.mapEditLocked = BPrsParse::Flag(v);
        if ((v = c.Take("idxSFXBeingEdited")))
            ui.idxSFXBeingEdited = BPrsParse::Int(v);
        if ((v = c.Take("routersOpenSource")))
            ui.routersOpenSource = BPrsParse::Flag(v);
        if ((v = c.Take("routersOpenAmp")))
            ui.routersOpenAmp = BPrsParse::Flag(v);
        if ((v = c.Take("upDownMixOpenGroup")))
            ui.upDownMixOpenGroup = BPrsParse::Flag(v);
        if ((v = c.Take("editorOpenMap")))
            ui.editorOpenMap = BPrsParse::Flag(v);
        if ((v = c.Take("editorOpenSample")))
            ui.editorOpenSample = BPrsParse::Flag(v);
        if ((v = c.Take("editorOpenGroup")))
            ui.editorOpenGroup = BPrsParse::Flag(v);
        if ((v = c.Take("editorOpenScript")))
            ui.editorOpenScript = BPrsParse::Flag(v);
        if ((v = c.Take("editorOpenProp")))
            ui.editorOpenProp = BPrsParse::Flag(v);
        if ((v = c.Take("mapEditSelGroupsOnly")))
            ui.mapEditSelGroupsOnly = BPrsParse::Flag(v);
        if ((v = c.Take("ifxVisible")))
            ui.ifxVisible = BPrsParse::Flag(v);
        if ((v = c.Take("sfxVisible")))
            ui.sfxVisible = BPrsParse::Flag(v);
        if ((v = c.Take("modVisible")))
            ui.modVisible = BPrsParse::Flag(v);
        if ((v = c.Take("masterZoneIdx")))
            ui.masterZoneIdx = BPrsParse::Int(v);
        if ((v = c.Take("kettlorNumRowsVisible")))
            ui.kettlorNumRowsVisible = BPrsParse::Int(v);
        if ((v = c.Take("kettlorNumColumnsVisible")))
            ui.kettlorNumColumnsVisible = BPrsParse::Int(v);
        if ((v = c.Take("kettlorIRCVisible")))
            ui.kettlorIRCVisible = BPrsParse::Flag(v);
        if ((v = c.Take("perfViewScriptIdx")))
            ui.perfViewScriptIdx = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("catIconIdx")))
            catIconIdx = BPrsParse::Int(v);
        if ((v = c.Take("instrumentCredits")))
            held.credits = v;
        if ((v = c.Take("instrumentAuthor")))
            held.author = v;
        if ((v = c.Take("instrumentURL")))
            held.url = v;
        if ((v = c.Take("instrumentCat1")))
            instrumentCat1 = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("instrumentCat2")))
            instrumentCat2 = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("instrumentCat3")))
            instrumentCat3 = static_cast<std::int16_t>(BPrsParse::Int(v));
        if ((v = c.Take("wallpaperFile"))) {
            // Set even for an empty value; the check after the loop then treats that like a
            // missing tag.
            held.haveWallpaper = true;
            held.wallpaper = v;
        }
        if ((v = c.Take("version"))) {
            std::uint16_t parsed = 0;
            // Text that does not parse leaves the earlier version in place, and the tune is then
            // interpreted by that one.
            if (BPrsParse::Version(v, parsed))
                version = static_cast<std::int16_t>(parsed);
        }
    }

    // A reference, so the steps below change the stored path itself.
    BFileName& wallpaper = ui.wallpaperFile;
    if (held.haveWallpaper && !held.wallpaper.empty()) {
        wallpaper.FromNewStylePath(BString(held.wallpaper.c_str()), false);
        // Conversion can leave the path empty even though the tag had text; it is then not
        // resolved against any folder.
        if (!wallpaper.IsEmpty()) {
            // A content-relative path is resolved through the library ids, any other through the
            // folder of the instrument file.
            if (wallpaper.GetPathType() == BFileName::kPathContentRelative) {
                wallpaper = wallpaper.ContentDirRelativeToAbsolute(libraryID, secondLibraryID);
            } else {
                // Relative to the folder of the instrument file, not to the file itself.
                wallpaper.MakeAbsolute(instrumentFile.GetPathOnly());
                wallpaper.Flatten();
            }
        }
    } else {
        // With no wallpaper named, a path left from before is cleared.
        wallpaper.CleanUp();
    }

    cc7MaxVolume = held.haveCC7MaxVolume ? held.cc7MaxVolume : 0;

    // Without a tune tag the tuning is neutral whatever the version: a ratio of 0 would not play.
    if (!held.haveTune)
        tune = 1.0f;
    else
        tune = static_cast<std::uint16_t>(version) < kTuneInOctavesVersion ? held.tune : std::exp2(held.tune);

    // Assigned even when the tags are missing, so texts from an earlier load do not survive.
    instrumentCredits = held.credits;
    instrumentAuthor = held.author;
    instrumentURL = held.url;

    // Must run after the last tag and once per id. It does not test whether the id is converted
    // already: 0x1234 is 4660, and a second run would turn it into 0x4660.
    libraryID = decimalDigitsToHex(libraryID);
    loadingFlags |= kLoadingFlagLibraryIDHexForm;

    return c.Consumed();
}
