// Serialisation results of a load, turned into load results and told to the user.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BMessage.h"
#include "Core/BString.h"
#include "Engine/Serialization/BSerError.h"
#include "gp/Message.h"

namespace {

constexpr const char* kCorrupt = "This patch is corrupt and cannot be loaded.";
constexpr const char* kTooOld = "Your version of Tessora is too old to load this file.\r"
                                "Please update to the latest version.";
constexpr const char* kNoRoom = "not enough free space in the multi to load all merged instruments";

struct ResultRow {
    int serResult;
    const char* text; // null: nothing is shown
    BMessage::eIcon icon;
    int loadResult;
};

constexpr ResultRow kRows[] = {
    {SER::eSerSuccess, nullptr, BMessage::eIconNone, 0},
    {SER::eSerUserAbort, nullptr, BMessage::eIconNone, 1},
    {SER::eSerNoPatchData, nullptr, BMessage::eIconNone, 4},
    {SER::eSerFileCorrupt, kCorrupt, BMessage::eIconCritical, 9},
    {SER::eSerUnknownVersion, kTooOld, BMessage::eIconInformation, 10},
    {SER::eSerReadFailure, kCorrupt, BMessage::eIconCritical, 9},
    {SER::eSerWriteFailure, nullptr, BMessage::eIconNone, 4}, // also: group too large
    {SER::eSerWrongFileType, kCorrupt, BMessage::eIconCritical, 8},
    {SER::eSerNewerApplicationNeeded, kTooOld, BMessage::eIconInformation, 10},
    {SER::eSerMergeDidNotFit, kNoRoom, BMessage::eIconCritical, 14},
};

// Failures without a row of their own (11 and above, and codes no loader gives).
constexpr int kOtherFailure = 4;

} // namespace

int BEngine::convertResultAndShowMsg(int serResult)
{
    for (const ResultRow& row : kRows) {
        if (row.serResult != serResult)
            continue;
        if (row.text != nullptr)
            BMessage().Show(BString(row.text), row.icon, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
        return row.loadResult;
    }
    return kOtherFailure;
}
