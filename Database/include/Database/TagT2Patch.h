#pragma once
// TagT2Patch: the sound-info trailer that may follow the compressed body of a bare patch file: a
// meta-info header (BPatchMetaInfoHeader) with the length n of the legacy sound-info record, then
// n bytes of that record. The legacy record has no stored form in this program yet, so a trailer
// is read past by its length and never written. Stateless; the file belongs to the caller's thread.

class BFile;

namespace OV::SND {
class SoundInfo;
}

class TagT2Patch {
public:
    enum eResult : int {
        eRead = 0,
        // No valid meta-info header at the file's position, or fewer record bytes than it states.
        eNoSoundInfo = 3,
    };

    // Reads the trailer at the file's position. With eRead the file stands right behind it and
    // `info` is left as it was (its stored form cannot be decoded yet); otherwise the file's
    // position is undefined.
    static int readSoundInfoChunk(BFile& file, OV::SND::SoundInfo& info);
    // Writes nothing and answers false: the record has no stored form to write yet.
    static bool writeSoundInfoChunk(BFile& file, const OV::SND::SoundInfo& info);
};
