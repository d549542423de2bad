// The version-2 text from outside: any bytes through the scanner and the grammar. The parse must
// end with a result, hand the reader only complete lists whose texts lie in the pool, leave
// nothing allocated behind (a syntax error frees the lists on the parser's stack), and let the
// same reader read again.

#include "FuzzSupport.h"

#include "Engine/StoredForms/BT2PatchParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Feeds a byte buffer to the parser and checks each list that the grammar hands over. LexerInput
// supplies the bytes, Set gets the finished lists, and Read ties both to one parse.
class Reader : public BT2PatchParser {
public:
    // The buffer is borrowed, so it must outlive the call. All three fields are set before
    // ParseText, which pulls its text through LexerInput; without the rewind of m_at a second read
    // would start at the end of the text.
    int Read(const std::uint8_t* data, std::size_t size)
    {
        m_data = data;
        m_size = size;
        m_at = 0;
        return ParseText();
    }

    void Set(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagList* third, BT2PrsVTagList* fourth,
             BT2PrsVTagListList* lists) override
    {
        // The kinds run from 1 to 19, the first list is required, and the third and fourth are
        // null for every kind. The second list and `lists` may be either, so they pass unchecked.
        if (kind < 1 || kind > 19 || first == nullptr || third != nullptr || fourth != nullptr)
            std::abort();
        // A tag's two texts together cannot be longer than the input they come from: with 40 bytes
        // of input, a name and value of 41 characters abort. An unterminated text shows up here
        // too, as strlen runs on past its end.
        for (const BT2PrsVTag& tag : first->tags)
            if (tag.name == nullptr || tag.value == nullptr || std::strlen(tag.name) + std::strlen(tag.value) > m_size)
                std::abort();
        BT2PatchParser::Set(kind, first, second, third, fourth, lists);
    }

protected:
    int LexerInput(char* buffer, int maxSize) override
    {
        // m_at never passes m_size, so the subtraction cannot wrap. Ten bytes read with a maxSize
        // of 8 come as 8, then 2, then 0, and 0 tells the scanner that the input has ended.
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(maxSize), m_size - m_at);
        std::memcpy(buffer, m_data + m_at, count);
        m_at += count;
        return static_cast<int>(count);
    }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
};

const char* const kDeclaration = "<?xml version=\"1.0\"?>\n";

fuzz::Seeds seeds()
{
    // One tag whose value holds a numeric and a named character reference; in XML it reads as 1A&.
    // Every seed places it where the grammar takes a list of tags.
    const std::string v = "<V name=\"a\" value=\"1&#065;&amp;\"/>";
    return {
        {"outputs", fuzz::bytesOf(std::string(kDeclaration) + "<Outputs><Parameters>" + v +
                                  "</Parameters><Output index=\"0\" name=\"o\" version=\"1\">" + v + "</Output></Outputs>")},
        {"preset", fuzz::bytesOf(std::string(kDeclaration) + "<T2_Preset version=\"1\"><T2_Effect index=\"0\" version=\"1\">" + v +
                                 "<Filter type=\"1\" version=\"1\">" + v + "</Filter></T2_Effect></T2_Preset>")},
        {"program", fuzz::bytesOf(std::string(kDeclaration) +
                                  "<T2_Program index=\"0\" name=\"p\" version=\"1\"><Parameters/><Scripts/><Polyphony/>"
                                  "<ProgramInsertFX/><ProgramSendFX/><Groups><T2_Group index=\"0\" name=\"g\" version=\"1\">"
                                  "<Parameters/><PlayPosOffset version=\"1\"/><LoopOffset version=\"1\"/><GroupStart/>"
                                  "<PlaybackMode version=\"1\"/><GroupInsertFX/><IntModulators><T2_IntMod index=\"0\" version=\"1\">"
                                  "<Targets><Target index=\"0\">" + v + "</Target></Targets>" + v +
                                  "<LFO type=\"0\" version=\"1\">" + v + "</LFO></T2_IntMod></IntModulators><ExtModulators/>"
                                  "</T2_Group></Groups><Zones><T2_Zone index=\"0\" groupIdx=\"0\" version=\"1\"><Parameters/>"
                                  "<Loops/><Sample>" + v + "</Sample><Slices><Slice index=\"0\">" + v +
                                  "</Slice></Slices></T2_Zone></Zones></T2_Program>")},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader is static, so the state that one input leaves in it also meets the next input.
    static Reader reader;
    const int result = reader.Read(data, size);
    // Result 0 must come with Aborted() false, and 1 or 2 with Aborted() true; equal truth values
    // on both sides mean that the two disagree.
    if (result < 0 || result > 2 || (result == 0) == reader.Aborted())
        std::abort();
    // One object reads in a row: the same bytes give the same result.
    if (reader.Read(data, size) != result)
        std::abort();
    return 0;
}
