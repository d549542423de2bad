// Replies from a memory-server worker, taken by the client as it takes them from a worker: a
// request function (or a whole file-range mapping, which sends several) runs on a connection whose
// replies the input queues in advance. Damage must end in a refused request, never in a read past
// a reply, a leaked or foreign descriptor, or a mapping longer than the memory behind it.
//
// Input: one byte choosing the call, then replies: u16 size, u16 bytes of memory attached (0 for
// none), then the reply's bytes.

#include "FuzzSupport.h"

#include "Core/BString.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/T3MSProtocol.h"
#include "platform/ServicePorts.h"
#include "platform/SharedMemory.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kCalls = 11;
constexpr int kMaxReplies = 24;

void put16(fuzz::Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

fuzz::Bytes reply(std::uint32_t kind, const void* payload, std::size_t size, unsigned memory)
{
    std::vector<std::uint8_t> m(T3MS::kReplyPayloadAt + size, 0);
    std::memcpy(m.data() + T3MS::kReplyKindAt, &kind, 4);
    if (size > 0)
        std::memcpy(m.data() + T3MS::kReplyPayloadAt, payload, size);
    fuzz::Bytes out;
    put16(out, static_cast<unsigned>(m.size()));
    put16(out, memory);
    out.insert(out.end(), m.begin(), m.end());
    return out;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    T3MS_GetVersion_out version{1, 4, 2};
    fuzz::Bytes v{0};
    const fuzz::Bytes vr = reply(T3MS::kGetVersion, &version, sizeof version, 0);
    v.insert(v.end(), vr.begin(), vr.end());
    out.emplace_back("version", v);
    // A mapping: the look-up finds the block at once.
    T3MS_MapFile_out mapped{7, 0, 0};
    fuzz::Bytes m{10};
    const fuzz::Bytes mr = reply(T3MS::kMapFile, &mapped, sizeof mapped, 100);
    m.insert(m.end(), mr.begin(), mr.end());
    out.emplace_back("map-found", m);
    // A mapping after a failed look-up: the totals, then the worker's block.
    T3MS_MapFile_out missing{0, 0, -1};
    T3MS_GetOverallAllocSize_out total{3, 1, 0};
    fuzz::Bytes n{10};
    for (const fuzz::Bytes& r : {reply(T3MS::kMapFile, &missing, sizeof missing, 0),
                                 reply(T3MS::kGetOverallAllocSize, &total, sizeof total, 0),
                                 reply(T3MS::kMapFile, &mapped, sizeof mapped, 4096)})
        n.insert(n.end(), r.begin(), r.end());
    out.emplace_back("map-made", n);
    return out;
}

bool call(int which, T3MS_IPC& ipc)
{
    switch (which) {
    case 0: { T3MS_GetVersion_out o; return ipc.T3MS_GetVersion({}, o, 0); }
    case 1: { T3MS_AttachClient_out o; return ipc.T3MS_AttachClient({}, o, 0); }
    case 2: { T3MS_Shutdown_out o; return ipc.T3MS_Shutdown({}, o, 0); }
    case 3: { T3MS_DetachClient_out o; return ipc.T3MS_DetachClient({}, o, 0); }
    case 4: { T3MS_Purge_out o; return ipc.T3MS_Purge(T3MS_Purge_in{0}, o, 0); }
    case 5: { T3MS_NumClientsAttached_out o; return ipc.T3MS_NumClientsAttached({}, o, 0); }
    case 6: { T3MS_GetOverallAllocSize_out o; return ipc.T3MS_GetOverallAllocSize({}, o, 0); }
    case 7: { T3MS_UnMapFile_out o; return ipc.T3MS_UnMapFile(T3MS_UnMapFile_in{1, 0}, o, 0); }
    case 8: { T3MS_Ping_out o; return ipc.T3MS_Ping({}, o, 0); }
    case 9: {
        T3MS_MapFile_in in;
        std::strcpy(in.path, "/fuzz");
        in.length = 100;
        T3MS_MapFile_out o;
        const bool ok = ipc.T3MS_MapFile(in, o, 0);
        if (o.memoryEntryPort != 0) {
            // Owned by the caller now: the memory behind it must be what a mapping can trust.
            if (platform::sharedMemorySize(static_cast<int>(o.memoryEntryPort)) < 0)
                __builtin_trap();
            platform::closeSharedMemory(static_cast<int>(o.memoryEntryPort));
        }
        return ok;
    }
    default: {
        // A whole mapping, from the client's connection to worker 0.
        BSample::VMMapInfo info;
        if (info.DoFMap(BString("/fuzz"), 0, 100)) {
            volatile unsigned sum = 0;
            for (int i = 0; i < 100; ++i)
                sum = sum + static_cast<const unsigned char*>(info.mappedAddress)[i];
            info.DoFUnMap();
        }
        return true;
    }
    }
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    T3MS_IPC::s_replyTimeoutMs = 0; // every reply is queued before the call
    int ports[2];
    if (!platform::connectedPortPair(ports))
        return 0;
    const int which = data[0] % kCalls;
    std::size_t at = 1;
    for (int n = 0; n < kMaxReplies && at + 4 <= size; ++n) {
        const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 4);
        const std::size_t memory = data[at + 2] | (data[at + 3] << 8);
        at += 4;
        int descriptor = -1;
        if (memory > 0) {
            const std::vector<unsigned char> fill(memory, 0xAB);
            descriptor = platform::createSharedMemory("fuzz", fill.data(), fill.size());
        }
        const auto sent = platform::sendPortMessage(ports[1], data + at, length, descriptor, 0);
        platform::closeSharedMemory(descriptor);
        at += length;
        if (sent != platform::PortStatus::kOk)
            break;
    }
    T3MS_IPC& ipc = t3msIPC[0];
    ipc.servicePort = ports[0];
    ipc.replyPort = ports[0];
    call(which, ipc);
    ipc.Clear();
    // Drain what the client sent, so the pair closes empty.
    unsigned char request[T3MS::kReplyBufferSize];
    platform::ReceivedPortMessage got;
    while (platform::receivePortMessage(ports[1], request, sizeof request, got, 0) == platform::PortStatus::kOk)
        platform::closeSharedMemory(got.descriptor);
    platform::closePort(ports[1]);
    return 0;
}
