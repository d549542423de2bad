// The conversion library's callbacks of the engine's virtual-path listing.

#include "Engine/Voice/BEngVPathTConvert.h"

#include "gp/UtfConvert.h"
#include "platform/Encodings.h"

#include <string>

namespace {

// A folder as the browser lists it: a folder object, or one that is shown like one.
bool isFolder(const SamplerObject& object) noexcept
{
    return object.type == SamplerObject::kTypeFolder || object.inContainerPane;
}

// The UTF-8 name in the system's 8-bit code page, at most size - 1 bytes and zero-terminated;
// a character the code page lacks becomes '?'.
void toSystemCodePage(const std::string& utf8, char* out, int size)
{
    const std::u16string units = OV::GP::details::utf_to_utf<char16_t, char>::apply(utf8);
    const platform::TextEncoding encoding = platform::systemEncoding();
    int n = 0;
    if (encoding == platform::TextEncoding::UTF8) {
        for (char c : utf8) {
            if (n >= size - 1)
                break;
            out[n++] = c;
        }
        // Do not end inside a multi-byte sequence.
        while (n > 0 && (static_cast<unsigned char>(out[n - 1]) & 0xC0) == 0x80)
            --n;
        if (n > 0 && (static_cast<unsigned char>(out[n - 1]) & 0xC0) == 0xC0)
            --n;
    } else {
        for (char16_t unit : units) {
            if (n >= size - 1)
                break;
            const auto byte = platform::encodings::encodeByte(encoding, unit);
            out[n++] = byte ? static_cast<char>(*byte) : '?';
        }
    }
    out[n] = '\0';
}

} // namespace

int BEngVP_TCVPrepareFunc(PrepareInfo*, void*)
{
    return 1;
}

int BEngVP_TCVProgressFunc(ProgressInfo*, int, int, void*)
{
    return 1;
}

int BEngVP_TCVFinishFunc(SamplerObject* objects, int count, void* context)
{
    auto* list = static_cast<BEngVP_TCVContext*>(context);
    if (list == nullptr)
        return 1;
    if (count < 0 || objects == nullptr)
        count = 0;
    if (list->countOnly) {
        list->count = count;
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const SamplerObject& object = objects[i];
        if (list->foldersOnly && !isFolder(object))
            continue;
        // The list ends at its capacity: the library reports however many objects it found.
        if (list->elements == nullptr || list->count < 0 || list->count >= list->capacity)
            break;
        BVPathElement& entry = list->elements[list->count];
        entry.name[0] = '\0';
        toSystemCodePage(object.name, entry.name, BVPathElement::kNameBytes);
        entry.path.FromCSamplerObject(object);
        ++list->count;
    }
    return 1;
}
