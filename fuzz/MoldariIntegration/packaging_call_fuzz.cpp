// Messages from the packaging service's port: any bytes as a call to the service, and as a
// response to the client. A call is answered by nothing or by a well-formed response to the same
// id; a description reaches the packer only through an accepted "createPackage". A response
// read as a result must hold exactly one whole msgpack value.

#include "FuzzSupport.h"

#include "MoldariIntegration/Packaging/PackagingServicePort.h"

#include <cstdint>
#include <string>

namespace {

namespace ipc = ov::moldari::ipc;
using namespace ov::moldari::packaging;

std::string request(std::uint32_t id, const char* method, const std::string& arguments)
{
    ipc::MsgPackWriter w;
    w.array(4);
    w.uint(0);
    w.uint(id);
    w.str(method);
    return w.bytes() + arguments;
}

fuzz::Seeds seeds()
{
    ipc::MsgPackWriter description;
    description.array(1);
    pack(description, PackageDescription{"Piano", "Keys", "/src", "/dest"});
    ipc::MsgPackWriter none;
    none.array(0);
    ipc::MsgPackWriter response;
    response.array(4);
    response.uint(1);
    response.uint(7);
    response.nil();
    pack(response, PackagingState{Failed, "checkCorrectness_init() failed."});
    return {
        {"create", fuzz::bytesOf(request(7, "createPackage", description.bytes()))},
        {"state", fuzz::bytesOf(request(7, "getPackagingState", none.bytes()))},
        {"response", fuzz::bytesOf(response.bytes())},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    int packed = 0;
    PackagingServer server([&](const PackageDescription&) { ++packed; });
    const std::string reply = server.answer(data, size);
    if (!reply.empty()) {
        std::string result;
        std::string error;
        std::uint32_t id = 0;
        {
            // The id the call carried, read the way the service reads it.
            ipc::MsgPackReader in(data, size);
            in.readArray();
            in.readInt();
            id = static_cast<std::uint32_t>(in.readInt());
        }
        const ResponseRead read = readResponse(reply.data(), reply.size(), id, result, error);
        if (read == ResponseRead::kResult) {
            ipc::MsgPackReader in(result.data(), result.size());
            unpackState(in);
            if (!in.atEnd())
                __builtin_trap();
        } else if (read != ResponseRead::kError || packed != 0) {
            __builtin_trap();
        }
    } else if (packed != 0) {
        __builtin_trap();
    }

    std::string result;
    std::string error;
    if (readResponse(data, size, 7, result, error) == ResponseRead::kResult) {
        ipc::MsgPackReader in(result.data(), result.size());
        in.skip();
        if (!in.atEnd())
            __builtin_trap();
        try {
            ipc::MsgPackReader state(result.data(), result.size());
            unpackState(state);
        } catch (const ipc::MsgPackTypeError&) {
        }
    }
    return 0;
}
