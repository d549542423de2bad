// Version-2 text lists of script slots and automation bindings. The multi's, the output
// configuration's and the partitions' lists are read beside their blocks (BBankPrs.cpp,
// BOutputConfigurationPrs.cpp).
#include "Engine/Parameters/BAOParTagToString.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Parameters/BParScript.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"
#include "gp/Hash.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The array size includes the terminating null, so one is taken off to compare and skip just the
// 15 visible characters.
constexpr char kPersistentPrefix[] = "persistent_var_";
constexpr std::size_t kPersistentPrefixLength = sizeof kPersistentPrefix - 1;

// Bindings written before 0x70 stored tune ranges over a scale three times as wide.
constexpr std::uint16_t kLastVersionWideTune = 0x6F;

constexpr BT2PrsVTagCursor::EnumName kAddressModes[] = {
    {"unknown", BAutomationObject::addrUnknown},
    {"midi_ctrl", BAutomationObject::addrMidiCtrl},
    {"host_par", BAutomationObject::addrHostPar},
};

float NarrowTuneRange(float r) noexcept
{
    // The range shrinks around its centre: 0.5 stays, 0 becomes about 0.333 and 1 about 0.667.
    return 0.5f + (r - 0.5f) / 3.0f;
}

} // namespace

int BParScript::PrsSetValues(const BT2PrsVTagList* tags)
{
    // The loop appends, so variables from an earlier read would otherwise pile up in front of the
    // new ones.
    persistentVariables.clear();
    recompile = true;
    // The old password and its hash are copied before the reset below; the samePassword decision
    // at the end compares against them.
    const std::string passwordBefore = password.c_str() != nullptr ? password.c_str() : "";
    const std::vector<std::uint8_t> digestBefore = passwordHash;
    password.Inject(nullptr);
    textFileName.Inject(nullptr);

    // The version is read into an unsigned 16-bit local and cast back to the signed member after
    // the loop.
    auto blockVersion = static_cast<std::uint16_t>(version);
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(blockVersion);
        if (const char* v = c.Take("sourceText"))
            source = v;
        if (const char* v = c.Take("sourceEditorOpen"))
            sourceEditorOpen = BPrsParse::Flag(v);
        if (const char* v = c.Take("touchedButNotApplied"))
            touchedButNotApplied = BPrsParse::Flag(v);
        if (const char* v = c.Take("bypass"))
            bypass = BPrsParse::Flag(v);
        if (const char* v = c.Take("password"))
            password = v;
        if (const char* v = c.Take("description"))
            description = v;
        if (const char* v = c.Take("textFileName"))
            textFileName = v;
        // These names have an open ending, so they cannot be taken by a fixed key; the current tag
        // is compared by prefix instead.
        if (const BT2PrsVTag* t = c.Current();
            t != nullptr && t->name != nullptr && std::strncmp(t->name, kPersistentPrefix, kPersistentPrefixLength) == 0) {
            // A tag "persistent_var_$x" with the value 5 becomes the entry "$x 5". A null value
            // leaves the name and the space.
            std::string entry = t->name + kPersistentPrefixLength;
            entry += ' ';
            entry += t->value != nullptr ? t->value : "";
            persistentVariables.emplace_back(entry.c_str());
            // The tag was read through Current and not Take, so it has to be consumed by hand.
            c.Consume();
        }
    }
    version = static_cast<std::int16_t>(blockVersion);

    const int length = password.Length();
    if (length > 0)
        passwordHash = OV::GP::HASH::getHashBinary(password.c_str(), static_cast<std::size_t>(length), OV::GP::HASH::eMD5);
    else
        passwordHash.clear();
    // A newly given password keeps the slot unlocked only when it locks the same way as before;
    // the password the slot already held leaves the unlock as it was.
    if (length >= 2 && passwordBefore != password.c_str())
        samePassword = !digestBefore.empty() && digestBefore == passwordHash;
    // The rebuild takes the persistent values just read, not the running script's.
    exportPersistentValues = false;
    return c.Consumed();
}

int BAutomationObject::PrsSetValues(std::int32_t programIndex, std::int32_t groupIndex, const BT2PrsVTagList* tags)
{
    // The program and group come from the caller; no tag in the list sets them.
    programIdx = programIndex;
    groupIdx = groupIndex;
    // Not stored in the binding; it is only an input to the chain index worked out at the end.
    bool sendFXInInsertChain = false;

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(version);
        c.TakeEnum("adressMode", kAddressModes, adressMode);
        if (const char* v = c.Take("softTakeOver"))
            softTakeOver = BPrsParse::Flag(v);
        if (const char* v = c.Take("programSendFXIsInInsertChain"))
            sendFXInInsertChain = BPrsParse::Flag(v);
        // The address keeps the low 16 bits of the number.
        if (const char* v = c.Take("adress"))
            adress = static_cast<std::uint16_t>(BPrsParse::Int(v));
        if (const char* v = c.Take("parTag"))
            parTag = KeyTable().getParTag(v);
        if (const char* v = c.Take("objIdx"))
            objIdx = BPrsParse::Int(v);
        if (const char* v = c.Take("rangeFrom"))
            rangeFrom = BPrsParse::Float(v);
        if (const char* v = c.Take("rangeTo"))
            rangeTo = BPrsParse::Float(v);
    }

    // Checked after the loop, because the version, the parameter tag and the ranges may come in
    // any order. A full range of 0 to 1 ends as about 0.333 to 0.667.
    if (version <= kLastVersionWideTune && parTag == parTune) {
        rangeFrom = NarrowTuneRange(rangeFrom);
        rangeTo = NarrowTuneRange(rangeTo);
    }
    // The chain index has no tag of its own here. It is derived once groupIdx, parTag and the
    // insert chain flag have their final values.
    chainIdx = ImpliedChainIdx(groupIdx, parTag, sendFXInInsertChain);
    return c.Consumed();
}
