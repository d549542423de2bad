// The slot container's version-2 text tags and the scripts' save folder.
#include "Engine/Model/BProgramContainer.h"

#include "Core/BFile.h"
#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

// Fills a slot from text tags and works out the folder its scripts save to. PrsSetValues applies
// tags only while freshForTextTags is set; afterwards it reports the whole list as consumed and
// changes nothing. CalculateOrigSaveFolderForScript depends on savePath, which these tags do not
// set, so it needs that path from elsewhere first.
int BProgramContainer::PrsSetValues(const BT2PrsVTagList* tags)
{
    if (!freshForTextTags)
        return tags != nullptr ? static_cast<int>(tags->tags.size()) : 0;

    bool haveMask = false;
    std::int32_t mask = 0;
    // Held until the loop ends, so a list without origSaveMode sets the mode to 0 instead of
    // keeping the earlier one.
    std::int32_t saveMode = 0;
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        if (const char* v = c.Take("output"))
            output = BPrsParse::Int(v);
        if (const char* v = c.Take("loadPurged"))
            loadPurged = BPrsParse::Flag(v);
        if (const char* v = c.Take("tableOpen"))
            tableOpen = BPrsParse::Flag(v);
        if (const char* v = c.Take("smallRackUnit"))
            smallRackUnit = BPrsParse::Flag(v);
        if (const char* v = c.Take("auxSendsVisible"))
            auxSendsVisible = BPrsParse::Flag(v);
        // This tag and the next are taken without using their values, so they do not remain
        // unhandled.
        c.Take("libraryID");
        c.Take("loadingFlags");
        if (const char* v = c.Take("curProgramChangeNum"))
            curProgramChangeNum.store(static_cast<std::int16_t>(BPrsParse::Int(v)), std::memory_order_relaxed);
        if (const char* v = c.Take("outputMask")) {
            mask = BPrsParse::Int(v);
            haveMask = true;
        }
        if (const char* v = c.Take("volume"))
            volume = BPrsParse::Float(v);
        if (const char* v = c.Take("pan"))
            pan = BPrsParse::Float(v);
        if (const char* v = c.Take("origSubDir"))
            saveSettings.origSubDir.FromNewStylePath(BString(v), false);
        if (const char* v = c.Take("origSaveMode"))
            saveMode = BPrsParse::Int(v);
        if (const char* v = c.Take("origAbsolutePaths"))
            saveSettings.absolutePaths = BPrsParse::Flag(v);
        if (const char* v = c.Take("origCompressedSamples"))
            saveSettings.compressedSamples = BPrsParse::Flag(v);
        if (const char* v = c.Take("hasBeenSaved"))
            saveSettings.hasBeenSaved = BPrsParse::Flag(v);
    }
    saveSettings.saveMode = saveMode;
    // Without an outputMask tag the mask becomes 0. The cast keeps the bits, so a stored -1 sets
    // all 32.
    SetOutputMask(static_cast<unsigned int>(haveMask ? mask : 0));
    freshForTextTags = false;
    return c.Consumed();
}

void BProgramContainer::CalculateOrigSaveFolderForScript()
{
    // Works on a copy, so savePath itself is not turned into a folder.
    BFileName folder(saveSettings.savePath);
    folder.ConvertToFolder();
    if (!folder.IsEmpty() && BFile::PathExists(folder))
        scriptSaveFolder = folder.ToOSPath(2);
    else
        scriptSaveFolder = "";
}
