#pragma once
// Clipboard: the engine's transient clipboard object. The engine's copy and paste commands make
// one on the stack per command: a copy fills it (the zones buffer, the group chunks) and puts it
// on the system clipboard under the engine's own types; a paste takes it back and the command
// imports the result. Samples travel as complete WAV files, zone envelopes as their 12-byte
// segment records, zones as the engine's export image and groups as a counted list of images:
//   int32 n, 12 zero bytes, then per group: int32 L, the L bytes of its image, 3 padding bytes.
// The engine's types are taken only from this process's own clipboard, and a group list whose
// count or lengths do not fit its size is refused whole. Main thread.

#include "Core/BChainedList.h"
#include "Core/BFile.h"
#include "Core/BHeapMem.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "uia/ClipBoard.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class BSample;

// A raw-data format of the engine under the type "orvane." + name. Pasted bytes land in an
// in-memory file; bytes to copy are pointed at, not owned.
class EngineClipBoardFormat : public OV::UIA::RawDataClipBoardFormat {
public:
    static constexpr const char* kSample = "tessora.sample";
    static constexpr const char* kZones = "tessora.zones";
    static constexpr const char* kZoneEnvelopes = "tessora.zenvs";
    static constexpr const char* kGroups = "tessora.groups";

    explicit EngineClipBoardFormat(const char* name);

    static const OV::UIA::ClipBoardFormatHandle& getHandleIdentifier(const char* name);

    void setRawData(const void* data, std::size_t size) noexcept
    {
        m_data = data;
        m_size = size;
    }
    BFileMem& getFile() noexcept { return m_file; }

    bool readRawData(const std::uint8_t* bytes, std::size_t length) override;
    void writeRawData(std::uint8_t* destination) const override;
    std::size_t getRawDataSize() const override { return m_size; }
    bool isProcessLocal() const override { return true; }

private:
    BFileMem m_file;
    const void* m_data = nullptr;
    std::size_t m_size = 0;
};

// One group image with its length word and padding, L + 7 bytes.
struct GroupMemChunk {
    std::vector<std::uint8_t> block;

    std::int32_t length() const noexcept;
    const std::uint8_t* image() const noexcept { return block.data() + 4; }
    // A chunk of a copy of the image.
    static GroupMemChunk* fromImage(const void* image, std::int32_t length);
};

class Clipboard {
public:
    Clipboard() = default;
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    ~Clipboard() { Clear(); }

    bool CopySample(BSample& sample);
    bool PasteSample(BSample& sample);
    bool CopyZones();
    bool PasteZones();
    bool CopyZEnv(const std::vector<BZoneLevelEnvSegment>& segments);
    bool PasteZEnv(std::vector<BZoneLevelEnvSegment>& segments);
    bool CopyGroups();
    bool PasteGroups();
    void Clear();

    // The zones buffer (a paste leaves 32 zero bytes after the pasted ones).
    BHeapMem& Zones() noexcept { return m_zones; }
    bool SetZones(const void* block, unsigned size);
    BChainedList<GroupMemChunk>& Groups() noexcept { return m_groups; }

    // The group list layout's parser: the chunks of a list, or false when the count or a length
    // does not fit the size (nothing is appended then).
    static bool ParseGroupList(const std::uint8_t* bytes, std::size_t size, BChainedList<GroupMemChunk>& out);

private:
    BHeapMem m_zones;
    BChainedList<GroupMemChunk> m_groups;
};
