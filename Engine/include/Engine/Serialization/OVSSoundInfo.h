#pragma once
// OVS: the sound info of stored patches between its three records: the legacy record of the sound
// database (OV::SND::SoundInfo), the first-generation container record (OV::SOUND::SoundInfo, the
// intermediate form of every conversion) and the current container record
// (OV::SOUND::SoundInfo2). The conversions derive the bank chain from the content library a file
// belongs to; readSoundInfo and writeSoundInfo read and replace the sound info stored in an
// item-container patch file (plain, or as the patch content of a container file) without loading
// the patch.
//
// Nothing here shows a message: every failure is a false result for the caller to report.
// Threads: any thread, one file at a time; the library lookup reads the list of installed
// libraries, which is only rebuilt while nothing else runs.

#include <cstdint>

namespace OV::GP {
class FileName;
}
namespace OV::SND {
class SoundInfo;
}
namespace OV::SOUND {
class SoundInfo;
class SoundInfo2;
} // namespace OV::SOUND

namespace OVS {

// The product's own name, the first bank of everything that belongs to no content library.
inline constexpr const char* kProductBankName = "Tessora";

// Legacy to first generation: whether the attribute conversion succeeded. The bank chain and the
// device type (always 1, instrument) are set in either case.
bool convertSndInfo(std::uint32_t libraryId, const OV::SND::SoundInfo& source, OV::SOUND::SoundInfo& target);
// First generation to legacy: whether the conversion succeeded; the legacy bank is set in either case.
bool convertSndInfo(std::uint32_t libraryId, const OV::SOUND::SoundInfo& source, OV::SND::SoundInfo& target);
// Legacy to current: false, `target` untouched, when the conversion fails.
bool convertSndInfo(std::uint32_t libraryId, const OV::SND::SoundInfo& source, OV::SOUND::SoundInfo2& target);

// The sound info of `file` into `info`. False when the file (or its patch content) does not load,
// lacks the sound header or the sound-info item, or the conversion fails; `info` then holds
// whatever the conversion wrote.
bool readSoundInfo(const OV::GP::FileName& file, OV::SND::SoundInfo& info);
// Replaces the sound info stored in `file` by `info`. A plain file is replaced whole (a failure
// or a kill at any point leaves the old file); a container file gets a newer revision of its
// patch content appended, and an append that is cut short leaves the container reading as before.
// False, the file unchanged, when it does not load, lacks either item, or cannot be written.
bool writeSoundInfo(const OV::GP::FileName& file, const OV::SND::SoundInfo& info);

} // namespace OVS
