// Object lists from the conversion library, collected as the engine's virtual-path listing
// collects them. Any names, flags and counts must end in a list within its capacity whose names
// are zero-terminated within their 128 bytes.
//
// Input: one byte of flags (bit 0 folders only, bit 1 count only, bits 2..4 the capacity 0..7),
// then the objects, each a type byte (folder when odd) and a name ended by a zero byte.

#include "FuzzSupport.h"

#include "Engine/Voice/BEngVPathTConvert.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    std::string all = std::string(1, '\x10') + '\x01' + "Strings" + '\0' + '\x00' + "Pad.otm" + '\0';
    out.emplace_back("two", fuzz::bytesOf(all));
    std::string folders = std::string(1, '\x0D') + '\x01' + "Caf\xC3\xA9" + '\0' + '\x01' + std::string(200, 'x') + '\0';
    out.emplace_back("folders-long", fuzz::bytesOf(folders));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const std::uint8_t flags = data[0];
    std::vector<SamplerObject> objects;
    for (std::size_t i = 1; i < size;) {
        SamplerObject object;
        object.type = (data[i] & 1) != 0 ? SamplerObject::kTypeFolder : SamplerObject::kTypeNone;
        ++i;
        while (i < size && data[i] != 0)
            object.name.push_back(static_cast<char>(data[i++]));
        ++i;
        object.path = "/" + object.name;
        objects.push_back(std::move(object));
    }
    const int capacity = (flags >> 2) & 7;
    // Exactly `capacity` entries, so that a write past them is caught.
    auto elements = std::make_unique<BVPathElement[]>(static_cast<std::size_t>(capacity));
    BEngVP_TCVContext context{elements.get(), capacity, 0, (flags & 1) != 0, (flags & 2) != 0};
    BEngVP_TCVFinishFunc(objects.data(), static_cast<int>(objects.size()), &context);
    if (context.count < 0 || (!context.countOnly && context.count > capacity))
        __builtin_trap();
    for (int e = 0; e < (context.countOnly ? 0 : context.count); ++e)
        if (std::memchr(elements[e].name, 0, BVPathElement::kNameBytes) == nullptr)
            __builtin_trap();
    return 0;
}
