#pragma once
// Hand-made files of the version-1 text format for the reader's tests: the 36-byte header in
// either byte order followed by the zlib body, and small documents built from parts.

#include "Core/BFileCompressed.h"

#include <cstdint>
#include <string>

namespace tessora::test::v1 {

// The 36-byte header: magic at 0 and header version at 8, the other fields zero; big-endian
// when asked (the byte-swapped form readers accept).
inline std::string Header(std::uint32_t magic, std::uint16_t version, bool bigEndian = false)
{
    std::string h(36, '\0');
    for (int i = 0; i < 4; ++i)
        h[bigEndian ? 3 - i : i] = static_cast<char>(magic >> (8 * i) & 0xFF);
    h[bigEndian ? 9 : 8] = static_cast<char>(version & 0xFF);
    h[bigEndian ? 8 : 9] = static_cast<char>(version >> 8);
    return h;
}

// Header and text compressed behind it, as the writer stored them.
inline std::string File(const std::string& header, const std::string& text)
{
    BFileCompressedMem out;
    if (out.OpenMem(nullptr, 0, true) != 0)
        return {};
    out.Write_raw(header.data(), static_cast<unsigned>(header.size()));
    out.Write(text.data(), static_cast<unsigned>(text.size()));
    out.FlushCompressionStream();
    return std::string(static_cast<const char*>(out.GetInternalBuffer()), static_cast<std::size_t>(out.GetLenBytes()));
}

inline std::string Tag(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

inline std::string Simple(const std::string& element, const std::string& version = "1.00", const std::string& tags = "")
{
    if (tags.empty())
        return "<" + element + " version=\"" + version + "\"/>\n";
    return "<" + element + " version=\"" + version + "\">\n" + tags + "</" + element + ">\n";
}

// One group in the element order the grammar fixes; grain and tags of the group's parameters given.
inline std::string Group(const std::string& name, const std::string& parameters = Tag("volume", "0.5"),
                         const std::string& grain = Simple("Grain"), const std::string& extra = "")
{
    return "<OvSS_Group index=\"0\" name=\"" + name + "\" version=\"1.00\">\n<Parameters>\n" + parameters +
           "</Parameters>\n" + Simple("PlayPosOffset") + Simple("LoopOffset") + Simple("SendLevels") + grain +
           Simple("Filter") + Simple("FXCompressor") + Simple("FXLoFi") + Simple("FXShaper") + Simple("FXStereo") +
           Simple("FXDistortion") + "<IntModulators/>\n<ExtModulators/>\n" + extra + "</OvSS_Group>\n";
}

inline std::string Zone(int groupIdx, const std::string& sampleTags, const std::string& loops = "<Loops/>\n",
                        const std::string& parameters = Tag("lowKey", "60") + Tag("highKey", "60"))
{
    return "<OvSS_Zone index=\"0\" groupIdx=\"" + std::to_string(groupIdx) + "\" version=\"1.00\">\n<Parameters>\n" +
           parameters + "</Parameters>\n" + loops + "<Sample>\n" + sampleTags + "</Sample>\n</OvSS_Zone>\n";
}

inline std::string Program(int index, const std::string& name, const std::string& groups, const std::string& zones,
                           const std::string& parameters = Tag("masterVolume", "0.8"))
{
    return "<OvSS_Program index=\"" + std::to_string(index) + "\" name=\"" + name +
           "\" version=\"1.00\">\n<Parameters>\n" + parameters + "</Parameters>\n" +
           "<Polyphony>\n<VoiceGroup index=\"0\" version=\"1.00\">\n" + Tag("voices", "8") + "</VoiceGroup>\n</Polyphony>\n" +
           Simple("FXDelay") + Simple("FXChorus") + Simple("FXFlanger") + Simple("FXPhaser") + Simple("FXReverb") +
           (groups.empty() ? std::string("<Groups/>\n") : "<Groups>\n" + groups + "</Groups>\n") +
           (zones.empty() ? std::string("<Zones/>\n") : "<Zones>\n" + zones + "</Zones>\n") + "</OvSS_Program>\n";
}

inline std::string Document(const std::string& root)
{
    return "<?xml version=\"1.0\"?>\n" + root;
}

inline std::string Bank(const std::string& name, const std::string& programs)
{
    return "<OvSS_Bank name=\"" + name + "\" version=\"1.00\">\n<Parameters>\n" + Tag("x", "1") + "</Parameters>\n" +
           programs + "</OvSS_Bank>\n";
}

} // namespace tessora::test::v1
