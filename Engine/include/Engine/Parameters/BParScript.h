#pragma once
// BParScript: the parameter set of one script slot (source, description, password and the flags
// the script editor keeps). Embedded by value in its owner (an instrument or the multi, eight
// each); the texts may live in the owner's pool. Control threads only, under the owner's slot
// suspension.

#include "Core/BString.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>
#include <vector>

struct BT2PrsVTagList;

class BParScript : public SER::BSerializable {
public:
    static constexpr std::int16_t kStructVersion = 96;

    BParScript() = default;
    BParScript(const BParScript&) = delete;
    BParScript& operator=(const BParScript&) = delete;

    // Empties the texts and the stored hash, releasing their buffers, and restores the flags.
    // The persistent variables stay: a script reset must not lose what the script stored.
    void ResetParameters();

    // The clear text and its MD5 digest; an empty text empties both.
    void SetPassword(const BString& text);
    // True when the MD5 digest of the text equals the stored digest.
    bool CheckPassword(const BString& text) const;

    // Chunk body (0x06; versions 0x50 and 0x60). Loading or saving thread, owner suspended.
    static constexpr std::uint16_t kChunkType = 0x06;
    std::uint16_t getSerType() const override { return kChunkType; }
    std::uint16_t getStructVersion() const override { return static_cast<std::uint16_t>(kStructVersion); }
    // A protected script is stored with its editor closed.
    void preWrite(SER::WriteContext& context) override;
    void preRead() override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    // [loading thread] Reads a version-2 script-slot list (BParPrsV2Multi.cpp): the persistent
    // values and the password are replaced, the other texts and flags only where the list gives
    // them; the slot is marked for a rebuild from the values read. Returns the tags used.
    int PrsSetValues(const BT2PrsVTagList* tags);

    BString password;
    BString source;
    BString description;
    BString textFileName;
    std::vector<std::uint8_t> passwordHash;
    std::vector<BString> persistentVariables;
    bool sourceEditorOpen = false;
    bool sourceEditorFlag = false;
    bool touchedButNotApplied = false;
    bool bypass = false;
    bool recompile = true;              // the source must be compiled again
    bool exportPersistentValues = true; // the running script's variables are exported before a rebuild
    bool samePassword = false;          // unlocked: the password was entered since loading
    std::int16_t version = kStructVersion;

private:
    // The digest before a read, to tell whether the read changed the password.
    std::vector<std::uint8_t> m_digestBeforeRead;
};
