#pragma once
// The messages between the sampler and its memory-server workers (the Vaultling programs): one
// fixed-size request, answered by one reply that may carry a memory descriptor. Both sides build
// and read them with the layout below; the payload structures are packed to 4 bytes as the
// messages lay them out. The client side is T3MS_IPC (BSampleMemoryServer.cpp).

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace T3MS {

constexpr std::uint32_t kMessageId = 10997;
constexpr std::size_t kRequestSize = 2072;
constexpr std::size_t kReplyBufferSize = 2096;

// Request: header (bits, size, remote, local, reserved, id), kind, tag, reserved, payload.
constexpr std::size_t kRequestSizeAt = 4;
constexpr std::size_t kRequestIdAt = 20;
constexpr std::size_t kRequestKindAt = 24;
constexpr std::size_t kRequestTagAt = 28;
constexpr std::size_t kRequestPayloadAt = 36;
// Reply: header, descriptor count, one port descriptor (name at 28), kind, tag, reserved,
// payload. The memory descriptor itself travels beside the bytes.
constexpr std::size_t kReplyDescriptorCountAt = 24;
constexpr std::size_t kReplyPortAt = 28;
constexpr std::size_t kReplyKindAt = 40;
constexpr std::size_t kReplyTagAt = 44;
constexpr std::size_t kReplyPayloadAt = 52;
constexpr std::size_t kMaxRequestPayload = kRequestSize - kRequestPayloadAt;
constexpr std::size_t kMaxReplyPayload = kReplyBufferSize - kReplyPayloadAt;

enum Kind : std::uint32_t {
    kGetVersion = 1,
    kShutdown = 2,
    kAttachClient = 3,
    kDetachClient = 4,
    kNumClientsAttached = 5,
    kMapFile = 7,
    kUnMapFile = 8,
    kGetOverallAllocSize = 9,
    kPurge = 11,
    kPing = 14,
};

constexpr std::uint16_t kVersionMajor = 1;
constexpr std::uint16_t kVersionMinor = 4;
constexpr std::uint16_t kVersionPatch = 2;

constexpr int kNumServers = 16;
constexpr const char* kServiceNameFormat = "com.orvane.Tessora4MachPort%dTS";
constexpr const char* kServerProgramFormat = "Vaultling%d";
constexpr const char* kMonitorProgram = "Vaultmon";
constexpr std::size_t kMapPathSize = 512;

// Writes a request; false when the payload does not fit.
bool EncodeRequest(unsigned char (&message)[kRequestSize], std::uint32_t kind, std::uint32_t tag,
                   const void* payload, std::size_t payloadSize);
// Reads a reply of `size` bytes: true when it is a whole reply whose kind and tag are the
// request's and which holds at least `payloadSize` payload bytes, which are then copied out.
bool DecodeReply(const unsigned char* message, std::size_t size, std::uint32_t kind, std::uint32_t tag,
                 void* payload, std::size_t payloadSize);

} // namespace T3MS

#pragma pack(push, 4)
struct T3MS_Empty_in {};
struct T3MS_Empty_out {};
struct T3MS_Status_out {
    std::uint32_t value = 0;
};
struct T3MS_GetVersion_in {};
struct T3MS_GetVersion_out {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
};
struct T3MS_Shutdown_in {};
using T3MS_Shutdown_out = T3MS_Status_out;
struct T3MS_AttachClient_in {};
using T3MS_AttachClient_out = T3MS_Status_out;
struct T3MS_DetachClient_in {};
using T3MS_DetachClient_out = T3MS_Status_out;
struct T3MS_NumClientsAttached_in {};
struct T3MS_NumClientsAttached_out {
    std::uint32_t count = 0;
};
struct T3MS_MapFile_in {
    char path[T3MS::kMapPathSize] = {}; // NUL-terminated
    std::uint32_t length = 0;
    std::uint64_t fileOffset = 0;
    std::uint32_t lookupOnly = 0;
};
struct T3MS_MapFile_out {
    std::uint64_t blockHandle = 0;
    // The block's memory descriptor as this process received it (0 = none); on the wire unused.
    std::uint32_t memoryEntryPort = 0;
    std::int32_t status = -1; // negative = failed
};
struct T3MS_UnMapFile_in {
    std::uint64_t blockHandle = 0;
    std::int32_t keep = 0;
};
using T3MS_UnMapFile_out = T3MS_Status_out;
struct T3MS_GetOverallAllocSize_in {};
struct T3MS_GetOverallAllocSize_out {
    std::uint32_t allocatedPages = 0;
    std::uint32_t numBlocks = 0;
    std::int32_t status = -1;
};
struct T3MS_Purge_in {
    std::int32_t bytesToFree = 0; // below 1: every unreferenced block
};
using T3MS_Purge_out = T3MS_Status_out;
struct T3MS_Ping_in {};
struct T3MS_Ping_out {};
#pragma pack(pop)

static_assert(sizeof(T3MS_MapFile_in) == 528);
static_assert(sizeof(T3MS_MapFile_out) == 16);
static_assert(sizeof(T3MS_UnMapFile_in) == 12);
static_assert(sizeof(T3MS_GetOverallAllocSize_out) == 12);
static_assert(sizeof(T3MS_GetVersion_out) == 6);

// One connection to one worker. The service port is the connected port of the worker's service
// (ServicePorts.h); replies come back on the same connection, so the reply port names it too.
// Requests run on whichever thread loads or unloads a sample; the request lock keeps concurrent
// requests on one connection from taking each other's replies. Initialize and UnInitialize
// (main thread, before and after every other use) connect and clear it.
struct T3MS_IPC {
    std::int32_t servicePort = 0; // 0 = none
    std::int32_t replyPort = 0;   // 0 = none
    std::int32_t index = -1;

    // Every request: true when it was sent and a reply of the same kind and tag came back; the
    // reply payload is always written (zeroed when the call failed). A connection whose reply
    // does not arrive within the reply time-out is dropped, since a late reply would answer the
    // next request.
    bool T3MS_GetVersion(const T3MS_GetVersion_in& in, T3MS_GetVersion_out& out, std::uint32_t tag);
    bool T3MS_AttachClient(const T3MS_AttachClient_in& in, T3MS_AttachClient_out& out, std::uint32_t tag);
    bool T3MS_Shutdown(const T3MS_Shutdown_in& in, T3MS_Shutdown_out& out, std::uint32_t tag);
    bool T3MS_DetachClient(const T3MS_DetachClient_in& in, T3MS_DetachClient_out& out, std::uint32_t tag);
    bool T3MS_Purge(const T3MS_Purge_in& in, T3MS_Purge_out& out, std::uint32_t tag);
    bool T3MS_NumClientsAttached(const T3MS_NumClientsAttached_in& in, T3MS_NumClientsAttached_out& out,
                                 std::uint32_t tag);
    bool T3MS_GetOverallAllocSize(const T3MS_GetOverallAllocSize_in& in, T3MS_GetOverallAllocSize_out& out,
                                  std::uint32_t tag);
    // A successful reply with a status that is not negative carries the block's memory
    // descriptor, which the caller then owns (out.memoryEntryPort); any other reply carries none.
    bool T3MS_MapFile(const T3MS_MapFile_in& in, T3MS_MapFile_out& out, std::uint32_t tag);
    bool T3MS_UnMapFile(const T3MS_UnMapFile_in& in, T3MS_UnMapFile_out& out, std::uint32_t tag);
    bool T3MS_Ping(const T3MS_Ping_in& in, T3MS_Ping_out& out, std::uint32_t tag);

    // A ping that waits at most `timeoutMs` for its reply.
    bool PingWithin(int timeoutMs);

    // [main] Looks up worker `serverIndex`'s service; true when connected.
    bool Connect(int serverIndex);
    // Closes the connection and forgets its port names.
    void Clear();
    bool IsConnected() const { return servicePort != 0 && replyPort != 0; }

    // Milliseconds a request waits for its reply (tests shorten it).
    static inline int s_replyTimeoutMs = 60000;

private:
    bool Request(std::uint32_t kind, std::uint32_t tag, const void* in, std::size_t inSize, void* out,
                 std::size_t outSize, int* descriptor, int timeoutMs);
    void ClearLocked();

    std::mutex m_requestLock;
};

// The connections to the sixteen workers, entry i for worker i.
extern T3MS_IPC t3msIPC[T3MS::kNumServers];
