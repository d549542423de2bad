// The sampler's side of the memory server: sixteen worker processes hold sample data in memory
// that the sampler maps. Start-up finds (or starts) every worker, checks its protocol version and
// attaches; loading maps file ranges the workers hold; shut-down detaches and, as the options
// say, purges or ends the workers. Process-wide state; Initialize and UnInitialize run on the main
// thread before and after every other use, requests on any loading thread.
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/T3MSProtocol.h"

#include "Core/BHeapMem.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "platform/MemoryLock.h"
#include "platform/ProgramLaunch.h"
#include "platform/ServicePorts.h"
#include "platform/SharedMemory.h"
#include "platform/SystemQuery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>

// Indexed by worker number, the same number that goes into the service and program names. A mapped
// sample keeps that index in serverIndex, and DoFUnMap uses it to reach the worker that holds the
// block.
T3MS_IPC t3msIPC[T3MS::kNumServers];

namespace {

// The pauses add up to 8 x 50 = 400 ms at most before start-up gives up; the ping time-outs come
// on top of that.
constexpr int kStartPasses = 8;
constexpr auto kPassPause = std::chrono::milliseconds(50);
// A worker that takes the connection but does not answer its ping must not hold start-up for the
// full reply time-out.
constexpr int kPingTimeoutMs = 2000;
constexpr const char* kStartErrorText = "Could not start MemoryServer. Memory Extension will be disabled";

std::string g_programFolderForTesting;
// Workers this process started, so that one still starting is not started a second time.
int g_launchedPids[T3MS::kNumServers] = {};
int g_monitorPid = 0;

// An empty struct still has a sizeof of 1. Without this, a request with no fields would send a
// stray byte, and DecodeReply would refuse a reply that rightly carries no payload.
template <class T>
constexpr std::size_t payloadSize()
{
    return std::is_empty_v<T> ? 0 : sizeof(T);
}

// The copy through memcpy allows an address that is not aligned for 32 bits. Values travel in the
// host's own byte order.
void put32(unsigned char* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }
std::uint32_t get32(const unsigned char* at)
{
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

std::string programFolder()
{
    return g_programFolderForTesting.empty() ? platform::executableFolder() : g_programFolderForTesting;
}

std::string programPath(const std::string& folder, const char* format, int index)
{
    char name[64];
    std::snprintf(name, sizeof name, format, index);
    return folder + "/" + name;
}

// Never returns 0, so callers can divide by it. systemPageSize is set at the end of Initialize,
// and not at all when Initialize returns early because the extension is off.
std::uint32_t pageSizeInUse()
{
    return BSample::VMMapInfo::systemPageSize != 0 ? BSample::VMMapInfo::systemPageSize : 4096;
}

// Pages of physical memory that the sampler's own sample memory leaves to the workers.
std::int64_t freePhysicalPages()
{
    const std::int64_t page = pageSizeInUse();
    // The heap counts pages of its own size, so the total is converted to the page size in use:
    // 1000 pages of 16384 bytes become 4000 pages of 4096.
    std::int64_t physical = static_cast<std::int64_t>(BHeapMem::numPagesPhysMem) *
                            static_cast<std::int64_t>(BHeapMem::physMemPageSize ? BHeapMem::physMemPageSize : 4096) / page;
    // The heap has no page count to offer, so the platform is asked instead.
    if (physical <= 0)
        physical = static_cast<std::int64_t>(platform::physicalMemoryBytes() / static_cast<std::uint64_t>(page));
    return physical - static_cast<std::int64_t>(BHeapMem::numPagesAllocated);
}

} // namespace

// ---- messages ----

bool T3MS::EncodeRequest(unsigned char (&message)[kRequestSize], std::uint32_t kind, std::uint32_t tag,
                         const void* payload, std::size_t size)
{
    // Refuses before writing anything, so the copy below cannot run past the end of the message or
    // read from a null payload.
    if (size > kMaxRequestPayload || (size > 0 && payload == nullptr))
        return false;
    // The message goes out at its full fixed size whatever the payload, so the bytes after a short
    // payload must be zeros and not old stack content.
    std::memset(message, 0, sizeof message);
    // Header bits: copy-send for the service, make-send for the reply (their codes 19 and 20).
    put32(message, 19u | (20u << 8));
    put32(message + kRequestSizeAt, static_cast<std::uint32_t>(kRequestSize));
    put32(message + kRequestIdAt, kMessageId);
    put32(message + kRequestKindAt, kind);
    put32(message + kRequestTagAt, tag);
    if (size > 0)
        std::memcpy(message + kRequestPayloadAt, payload, size);
    return true;
}

// Accepts a reply only if kind and tag match the request and the whole payload is there. The
// payload is zeroed first and filled last, so a refused reply leaves zeros and never half an
// answer.
bool T3MS::DecodeReply(const unsigned char* message, std::size_t size, std::uint32_t kind, std::uint32_t tag,
                       void* payload, std::size_t payloadSize)
{
    if (payloadSize > 0 && payload != nullptr)
        std::memset(payload, 0, payloadSize);
    // The lower limit has to be tested before kind and tag are read; it also keeps the unsigned
    // subtraction further down from wrapping round.
    if (message == nullptr || size < kReplyPayloadAt || size > kReplyBufferSize)
        return false;
    if (get32(message + kReplyKindAt) != kind || get32(message + kReplyTagAt) != tag)
        return false;
    // A reply shorter than its kind's payload would leave fields the caller takes as answered.
    if (size - kReplyPayloadAt < payloadSize)
        return false;
    if (payloadSize > 0 && payload != nullptr)
        std::memcpy(payload, message + kReplyPayloadAt, payloadSize);
    return true;
}

// ---- one connection ----

bool T3MS_IPC::Request(std::uint32_t kind, std::uint32_t tag, const void* in, std::size_t inSize, void* out,
                       std::size_t outSize, int* descriptor, int timeoutMs)
{
    // The outputs are set before the first way out, so after any failure the caller sees zeros and
    // a descriptor of -1. When outSize is above 0, out must not be null.
    if (outSize > 0)
        std::memset(out, 0, outSize);
    if (descriptor != nullptr)
        *descriptor = -1;
    // Held over both the send and the receive. Two threads that use the same worker would
    // otherwise pick up each other's replies.
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (servicePort == 0 || replyPort == 0)
        return false;
    unsigned char request[T3MS::kRequestSize];
    if (!T3MS::EncodeRequest(request, kind, tag, in, inSize))
        return false;
    const platform::PortStatus sent = platform::sendPortMessage(servicePort, request, sizeof request, -1, timeoutMs);
    if (sent != platform::PortStatus::kOk) {
        // A dropped connection makes later requests to this worker fail at the port test above
        // until Connect runs again. ClearLocked is used because the lock is already held, and
        // Clear would take it a second time.
        if (sent == platform::PortStatus::kTimedOut || sent == platform::PortStatus::kPeerClosed)
            ClearLocked();
        return false;
    }
    unsigned char reply[T3MS::kReplyBufferSize];
    platform::ReceivedPortMessage got;
    const platform::PortStatus received = platform::receivePortMessage(replyPort, reply, sizeof reply, got, timeoutMs);
    if (received != platform::PortStatus::kOk) {
        // A reply that comes after its time-out would be taken as the next request's.
        if (received == platform::PortStatus::kTimedOut || received == platform::PortStatus::kPeerClosed)
            ClearLocked();
        return false;
    }
    // The descriptor passes to the caller only if the reply is accepted and the caller asked for
    // one. In the other cases it is closed here, as nobody else knows of it.
    const bool ok = T3MS::DecodeReply(reply, got.size, kind, tag, out, outSize);
    if (ok && descriptor != nullptr)
        *descriptor = got.descriptor;
    else
        platform::closeSharedMemory(got.descriptor);
    return ok;
}

// Builds one method per request that carries no descriptor. A result of true says only that a
// matching reply came; a status in the reply has to be tested separately, as
// GetTotalAllocSizeAllServers does.
#define T3MS_REQUEST(name, kindCode)                                                                             \
    bool T3MS_IPC::name(const name##_in& in, name##_out& out, std::uint32_t tag)                                 \
    {                                                                                                            \
        return Request(kindCode, tag, &in, payloadSize<name##_in>(), &out, payloadSize<name##_out>(), nullptr,   \
                       s_replyTimeoutMs);                                                                        \
    }
T3MS_REQUEST(T3MS_GetVersion, T3MS::kGetVersion)
T3MS_REQUEST(T3MS_AttachClient, T3MS::kAttachClient)
T3MS_REQUEST(T3MS_Shutdown, T3MS::kShutdown)
T3MS_REQUEST(T3MS_DetachClient, T3MS::kDetachClient)
T3MS_REQUEST(T3MS_Purge, T3MS::kPurge)
T3MS_REQUEST(T3MS_NumClientsAttached, T3MS::kNumClientsAttached)
T3MS_REQUEST(T3MS_GetOverallAllocSize, T3MS::kGetOverallAllocSize)
T3MS_REQUEST(T3MS_UnMapFile, T3MS::kUnMapFile)
T3MS_REQUEST(T3MS_Ping, T3MS::kPing)
#undef T3MS_REQUEST

bool T3MS_IPC::T3MS_MapFile(const T3MS_MapFile_in& in, T3MS_MapFile_out& out, std::uint32_t tag)
{
    // There are three outcomes: false when no proper reply came, true with a negative status when
    // the worker has no block to give, and true with a status of 0 or more when memoryEntryPort
    // holds an open descriptor that the caller must close.
    int descriptor = -1;
    if (!Request(T3MS::kMapFile, tag, &in, sizeof in, &out, sizeof out, &descriptor, s_replyTimeoutMs)) {
        // Request has zeroed the reply, and a status of 0 would read as success.
        out.status = -1;
        return false;
    }
    // Only a block that the worker holds comes with its memory.
    if (out.status < 0 || descriptor < 0) {
        platform::closeSharedMemory(descriptor);
        out.memoryEntryPort = 0;
        // Callers take a status of 0 or more as a block with memory, so one that came without a
        // descriptor is turned into a failure.
        if (out.status >= 0)
            out.status = -1;
        return true;
    }
    out.memoryEntryPort = static_cast<std::uint32_t>(descriptor);
    return true;
}

// The time-out applies to the send and to the receive in turn, so with 2000 ms the call can take
// about 4 seconds. The two structs only supply addresses; their sizes are passed as 0.
bool T3MS_IPC::PingWithin(int timeoutMs)
{
    T3MS_Ping_in in;
    T3MS_Ping_out out;
    return Request(T3MS::kPing, 0, &in, 0, &out, 0, nullptr, timeoutMs);
}

// Success means that a service port was found, not that the worker answers, which is why
// Initialize sends a ping next. The lookup runs outside the lock; only the change of the ports
// needs it.
bool T3MS_IPC::Connect(int serverIndex)
{
    Clear();
    index = serverIndex;
    char name[64];
    std::snprintf(name, sizeof name, T3MS::kServiceNameFormat, serverIndex);
    const int port = platform::lookUpServicePort(name);
    if (port <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_requestLock);
    servicePort = port;
    replyPort = port;
    return true;
}

void T3MS_IPC::Clear()
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    ClearLocked();
}

// The caller must hold m_requestLock. Both ports can be the same number, as Connect sets them, and
// that one is closed once. Zeroing them marks the connection as gone, so a second call does
// nothing.
void T3MS_IPC::ClearLocked()
{
    if (servicePort > 0)
        platform::closePort(servicePort);
    if (replyPort > 0 && replyPort != servicePort)
        platform::closePort(replyPort);
    servicePort = 0;
    replyPort = 0;
}

// ---- start-up and shut-down ----

void BSample::VMMapInfo::SetProgramFolderForTesting(const char* folder)
{
    g_programFolderForTesting = folder != nullptr ? folder : "";
}

// All or nothing: if a single worker is missing or has another version, the extension is switched
// off for this run and the workers that did connect are shut down. DoFMap relies on this when it
// goes through every connection.
void BSample::VMMapInfo::Initialize()
{
    for (auto& ipc : t3msIPC) {
        ipc.Clear();
        ipc.index = -1;
    }
    if (!BOptions::useMemoryExtension)
        return;
    const std::string base = programFolder();
    bool connected[T3MS::kNumServers] = {};
    bool launched[T3MS::kNumServers] = {};
    for (int pass = 0; pass < kStartPasses; ++pass) {
        for (int i = 0; i < T3MS::kNumServers; ++i) {
            if (connected[i])
                continue;
            T3MS_IPC& ipc = t3msIPC[i];
            // Connecting alone does not prove that the worker serves requests, so it counts as
            // connected only once the ping is answered.
            if (ipc.Connect(i) && ipc.PingWithin(kPingTimeoutMs)) {
                connected[i] = true;
                continue;
            }
            // Drops the port of a worker that was found but stayed silent. The next pass then
            // connects afresh, and the error path below does not send it a shut-down request.
            ipc.Clear();
            // Set for each worker that did not answer in some pass, even if no new program is
            // started for it below. One such worker is enough for the monitor to be launched.
            launched[i] = true;
            // Started once; again only when the one started before has ended without answering.
            if (g_launchedPids[i] <= 0 || platform::launchedProgramHasEnded(g_launchedPids[i]))
                g_launchedPids[i] = platform::launchProgram(programPath(base, T3MS::kServerProgramFormat, i));
        }
        const bool all = std::all_of(std::begin(connected), std::end(connected), [](bool c) { return c; });
        if (all)
            break;
        std::this_thread::sleep_for(kPassPause);
    }
    bool error = !std::all_of(std::begin(connected), std::end(connected), [](bool c) { return c; });
    for (int i = 0; i < T3MS::kNumServers; ++i) {
        if (!connected[i])
            continue;
        T3MS_GetVersion_out version;
        // The three version numbers must match exactly; a different patch number counts as an
        // error too.
        if (!t3msIPC[i].T3MS_GetVersion({}, version, 0) || version.major != T3MS::kVersionMajor ||
            version.minor != T3MS::kVersionMinor || version.patch != T3MS::kVersionPatch)
            error = true;
    }
    if (error) {
        // The flag is only raised here; ReportMemoryServerError picks it up later and shows the
        // message.
        BEngine::s_bMemoryServerError = true;
        BOptions::useMemoryExtension = false;
        for (auto& ipc : t3msIPC) {
            if (!ipc.IsConnected())
                continue;
            T3MS_Shutdown_out out;
            ipc.T3MS_Shutdown({}, out, 0);
            ipc.Clear();
        }
    } else {
        // Counterpart of the detach in UnInitialize, which comes before the count of attached
        // clients is read.
        for (auto& ipc : t3msIPC) {
            T3MS_AttachClient_out out;
            ipc.T3MS_AttachClient({}, out, 0);
        }
        // When all workers answered in the first pass, this process started none and launches no
        // monitor either.
        if (std::any_of(std::begin(launched), std::end(launched), [](bool l) { return l; }))
            g_monitorPid = platform::launchProgram(base + "/" + T3MS::kMonitorProgram);
    }
    // Runs after a failed start as well. A size of 0, or one that does not fit 32 bits, becomes
    // 4096.
    const std::size_t page = platform::pageSize();
    systemPageSize = page > 0 && page <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(page) : 4096;
}

void BSample::VMMapInfo::UnInitialize()
{
    for (auto& ipc : t3msIPC) {
        if (!ipc.IsConnected())
            continue;
        T3MS_DetachClient_out detached;
        // Must come before the count below, so that this process no longer counts as a client;
        // otherwise the count could not drop to 0.
        ipc.T3MS_DetachClient({}, detached, 0);
        bool shutDown = false;
        if (BOptions::mxAutoMode) {
            T3MS_Purge_out purged;
            ipc.T3MS_Purge(T3MS_Purge_in{0}, purged, 0);
            T3MS_NumClientsAttached_out clients;
            // If the count cannot be had, the worker keeps running, since other clients may still
            // use it. Outside auto mode the client count is not asked, and mxMemoryExtension alone
            // decides.
            shutDown = ipc.T3MS_NumClientsAttached({}, clients, 0) && clients.count == 0;
        } else {
            shutDown = !BOptions::mxMemoryExtension;
        }
        if (shutDown) {
            T3MS_Shutdown_out out;
            ipc.T3MS_Shutdown({}, out, 0);
        }
        // Has to follow the last request, because it closes the port they go through.
        ipc.Clear();
    }
    // Reap the programs this process started that have ended by now.
    for (int& pid : g_launchedPids)
        if (pid > 0 && platform::launchedProgramHasEnded(pid))
            pid = 0;
    if (g_monitorPid > 0 && platform::launchedProgramHasEnded(g_monitorPid))
        g_monitorPid = 0;
}

// A worker that does not answer, or answers with a negative status, adds nothing to the sum.
int BSample::VMMapInfo::GetTotalAllocSizeAllServers()
{
    std::int64_t total = 0;
    for (auto& ipc : t3msIPC) {
        T3MS_GetOverallAllocSize_out out;
        if (ipc.T3MS_GetOverallAllocSize({}, out, 0) && out.status >= 0)
            total += out.allocatedPages;
    }
    // Sixteen counts of a peer's choosing may exceed an int.
    return static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max()));
}

// ---- mapping sample data ----

bool BSample::VMMapInfo::DoFMap(const BString& osPath, std::int64_t fileOffsetInFile, int byteLength)
{
    // First asks every worker for a block it already holds, then makes room by purging, then lets
    // a worker take the range on. A mapping this object still has is not released here, so
    // DoFUnMap must have run before.
    mapped = false;
    const char* text = osPath.c_str();
    const std::size_t pathLength = text != nullptr ? std::strlen(text) : 0;
    // A path that does not fit the request would name another file once cut.
    if (pathLength == 0 || pathLength >= T3MS::kMapPathSize || fileOffsetInFile < 0 || byteLength <= 0)
        return false;
    T3MS_MapFile_in in;
    std::memcpy(in.path, text, pathLength + 1);
    in.length = static_cast<std::uint32_t>(byteLength);
    in.fileOffset = static_cast<std::uint64_t>(fileOffsetInFile);
    in.lookupOnly = 1;

    // Takes over the descriptor and closes it whether or not the mapping works. If it fails,
    // DoFMap returns false without trying the next worker, and mapped stays false, so DoFUnMap
    // does not release the block a second time.
    const auto adopt = [&](int server, const T3MS_MapFile_out& out) {
        const int descriptor = static_cast<int>(out.memoryEntryPort);
        const void* address = platform::mapSharedMemory(descriptor, static_cast<std::size_t>(byteLength));
        // The mapping keeps the memory; holding one descriptor per sample would exhaust them.
        platform::closeSharedMemory(descriptor);
        serverIndex = server;
        blockHandle = out.blockHandle;
        memoryEntryPort = 0;
        if (address == nullptr) {
            // Memory shorter than the range (or unsealed): give the block back.
            T3MS_UnMapFile_out ignored;
            t3msIPC[server].T3MS_UnMapFile(T3MS_UnMapFile_in{out.blockHandle, BOptions::mxAutoMode ? 0 : 1}, ignored, 0);
            blockHandle = 0;
            return false;
        }
        mappedAddress = const_cast<void*>(address);
        // DoFUnMap hands this length back when it unmaps, so it must be the size that was mapped.
        length = byteLength;
        fileOffset = fileOffsetInFile;
        path = osPath;
        mapped = true;
        return true;
    };

    for (int i = 0; i < T3MS::kNumServers; ++i) {
        T3MS_MapFile_out out;
        if (t3msIPC[i].T3MS_MapFile(in, out, 0) && out.status >= 0)
            return adopt(i, out);
    }
    // Rounds up to whole pages: 10000 bytes at 4096 per page give (10000 + 4095) / 4096 = 3.
    const std::int64_t needed = (static_cast<std::int64_t>(byteLength) + pageSizeInUse() - 1) / pageSizeInUse();
    const std::int64_t available = freePhysicalPages();
    // The total is read again before each purge, so no more workers are purged than needed. With
    // 900 pages in use, 3 needed and 902 available, 903 is too many and worker 0 is purged first.
    for (int purged = 0;; ++purged) {
        const int total = GetTotalAllocSizeAllServers();
        if (total < 0)
            return false;
        if (total + needed <= available)
            break;
        // Stops after every worker has had its turn; it also keeps the index used below inside the
        // array.
        if (purged == T3MS::kNumServers)
            return false;
        T3MS_Purge_out out;
        t3msIPC[purged].T3MS_Purge(T3MS_Purge_in{byteLength}, out, 0);
    }
    // The same request goes out again with only this flag changed. A worker that refuses leaves
    // the range to the next one.
    in.lookupOnly = 0;
    for (int i = 0; i < T3MS::kNumServers; ++i) {
        T3MS_MapFile_out out;
        if (t3msIPC[i].T3MS_MapFile(in, out, 0) && out.status >= 0)
            return adopt(i, out);
    }
    return false;
}

void BSample::VMMapInfo::DoFUnMap()
{
    // Our own view goes first, and only then is the worker told to release the block. The fields
    // reset at the end make a second call harmless.
    if (mappedAddress != nullptr)
        platform::unmapSharedMemory(mappedAddress, static_cast<std::size_t>(length));
    if (mapped && serverIndex >= 0 && serverIndex < T3MS::kNumServers) {
        T3MS_UnMapFile_out out;
        t3msIPC[serverIndex].T3MS_UnMapFile(T3MS_UnMapFile_in{blockHandle, BOptions::mxAutoMode ? 0 : 1}, out, 0);
    }
    mappedAddress = nullptr;
    mapped = false;
    blockHandle = 0;
    memoryEntryPort = 0;
}

// ---- the start-up report ----

bool BEngine::ReportMemoryServerError()
{
    static bool shown = false;
    // The exchange comes first on purpose: it reads and clears the flag in one step, even when the
    // message was shown before. The message appears at most once per process, and the result is
    // true only for the call that showed it.
    if (!s_bMemoryServerError.exchange(false) || shown)
        return false;
    shown = true;
    BMessage message("");
    message.Show(BString(kStartErrorText), BMessage::eIconWarning, OV::GP::Message::eTypeOK,
                 OV::GP::Message::eButtonOK);
    return true;
}
