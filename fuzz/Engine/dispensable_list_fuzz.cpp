// The list of dispensable files read back from the user's data folder. Any bytes must parse
// without a read outside them; every record read has a path of at most 511 bytes; a list that
// reads to its end writes back to bytes that read the same; and a path the checks accept is absolute,
// free of zero bytes and of "." and ".." parts.
//
// Input: the list file's bytes.

#include "FuzzSupport.h"

#include "Engine/Support/BDispensableList.h"

#include <string_view>

namespace {

fuzz::Seeds seeds()
{
    using List = BDispensableList;
    fuzz::Seeds out;
    fuzz::Bytes two = List::Header();
    List::AppendRecord(two, List::kFile, "/tmp/Tessora/edit 1.wav");
    List::AppendRecord(two, List::kFolderWithContents, "/tmp/Tessora/slices/");
    out.emplace_back("two", two);
    fuzz::Bytes mixed = List::Header();
    List::AppendRecord(mixed, List::kFolder, "/tmp/a/../b");
    List::AppendRecord(mixed, 7, "relative");
    List::AppendRecord(mixed, List::kFile, std::string_view("/tmp/x\0/y", 9));
    List::AppendRecord(mixed, List::kFile, "/" + std::string(600, 'x'));
    out.emplace_back("mixed", mixed);
    out.emplace_back("header", List::Header());
    return out;
}

bool hasDotPart(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using List = BDispensableList;
    if (size > (1u << 16))
        return 0;
    // Exactly the input's bytes, so that a read past them is caught.
    const fuzz::Bytes input(data, data + size);
    const List::Parsed parsed = List::Parse(input.data(), input.size());
    if (!parsed.headerMatches && (!parsed.records.empty() || parsed.complete))
        __builtin_trap();
    fuzz::Bytes rewritten = List::Header();
    for (const List::Record& record : parsed.records) {
        if (record.path.size() > static_cast<std::size_t>(List::kMaxPathBytes))
            __builtin_trap();
        List::AppendRecord(rewritten, record.kind, record.path);
        if (List::IsAcceptablePath(record.path) &&
            (record.path.front() != '/' || record.path.find('\0') != std::string::npos || hasDotPart(record.path)))
            __builtin_trap();
    }
    // What was read came from the input: written back it never takes more bytes.
    if (parsed.headerMatches && rewritten.size() > size)
        __builtin_trap();
    // Written back, a list that read to its end takes as many bytes (the two bytes after the kind
    // are not kept) and reads back to the same records.
    if (parsed.complete) {
        const List::Parsed again = List::Parse(rewritten.data(), rewritten.size());
        if (rewritten.size() != size || !again.complete || again.records.size() != parsed.records.size())
            __builtin_trap();
        for (std::size_t i = 0; i < again.records.size(); ++i)
            if (again.records[i].kind != parsed.records[i].kind || again.records[i].path != parsed.records[i].path)
                __builtin_trap();
    }
    return 0;
}
