// Values and tag lists of the older text patch formats from outside: the lenient number, flag
// and version conversions over any text, and the pass-wise tag matcher over any list, which must
// end and consume each tag at most once.

#include "FuzzSupport.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A list as "name=value" lines; the texts live in `texts`.
BT2PrsVTagList listOf(const std::string& input, std::vector<std::string>& texts)
{
    texts.clear();
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start);
        const std::size_t eq = line.find('=');
        texts.push_back(line.substr(0, eq));
        texts.push_back(eq == std::string::npos ? std::string() : line.substr(eq + 1));
        start = end + 1;
    }
    BT2PrsVTagList list;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
        list.tags.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    return list;
}

fuzz::Seeds seeds()
{
    return {
        {"numbers", fuzz::bytesOf("volume=-6.02e-1\nkey=  +127\nmuted=yes\nversion=1.a\nbig=99999999999999999999\n"
                                  "pan=0x10\ntune=1e400\nfine=-.5")},
        {"repeats", fuzz::bytesOf("volume=1\nvolume=2\nunknown=3\nkey=4\nname_7=x\nname_=y\nmuted=no")},
        {"empty-values", fuzz::bytesOf("volume=\n=\nkey\n\nversion=0.0\nversion=65535.65535")},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Each conversion over the whole input as one text (cut at its first zero byte).
    const char* text = input.c_str();
    const std::int32_t i32 = BPrsParse::Int(text);
    const std::int64_t i64 = BPrsParse::Int64(text);
    if (i64 >= INT32_MIN && i64 <= INT32_MAX && i64 != i32)
        __builtin_trap();
    (void)BPrsParse::Double(text);
    (void)BPrsParse::Float(text);
    if (BPrsParse::Flag(text) != (std::strcmp(text, "yes") == 0))
        __builtin_trap();
    std::uint16_t version = 0xBEEF;
    if (BPrsParse::Version(text, version) ? version == 0 : version != 0xBEEF)
        __builtin_trap();

    // A reader's walk over the list as its lines.
    std::vector<std::string> texts;
    const BT2PrsVTagList list = listOf(input, texts);
    BT2PrsVTagCursor cursor(&list);
    std::size_t passes = 0;
    while (cursor.NextPass()) {
        if (++passes > list.tags.size() + 1)
            __builtin_trap();
        for (const char* name : {"volume", "key", "muted", "version"})
            if (const char* v = cursor.Take(name))
                (void)BPrsParse::Double(v);
        if (const BT2PrsVTag* tag = cursor.Current())
            if (std::strncmp(tag->name, "name_", 5) == 0) {
                (void)BPrsParse::Int(tag->name + 5);
                cursor.Consume();
            }
    }
    if (!cursor.AtEnd() || cursor.Consumed() < 0 || static_cast<std::size_t>(cursor.Consumed()) > list.tags.size())
        __builtin_trap();
    return 0;
}
