/*
 * Serves the T3MS protocol over a service port and keeps file ranges in reference-counted shared
 * memory. An accept loop gives each client its own thread, which reads requests, passes them to
 * one handler and sends back the reply, with a memory descriptor when a range was mapped. The
 * threads share the block table, the client count and the request counts, and the handler and the
 * query methods take one lock for them. Shutting down joins the accept loop before the connections
 * and closes the blocks last.
 */
#include "T3MSStandInWorker.h"

#include "Engine/Samples/T3MSProtocol.h"
#include "platform/ServicePorts.h"
#include "platform/SharedMemory.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Upper limit on one wait for a client or a message; a thread sees the stop flag only between
// waits.
constexpr int kPollMs = 20;
constexpr std::uint32_t kPage = 4096;

// Copies the object's bytes as they lie in memory, so T must be trivially copyable.
template <class T>
std::vector<unsigned char> bytesOf(const T& value)
{
    std::vector<unsigned char> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

std::vector<unsigned char> status(std::uint32_t value) { return bytesOf(T3MS_Status_out{value}); }

// Copied with memcpy because an offset in a message buffer need not be aligned for a 32-bit
// access.
void put32(unsigned char* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); }
std::uint32_t get32(const unsigned char* at)
{
    std::uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

T3MSStandInWorker::T3MSStandInWorker(Options options) : m_options(options)
{
    char name[64];
    std::snprintf(name, sizeof name, T3MS::kServiceNameFormat, options.index);
    m_name = name;
}

T3MSStandInWorker::~T3MSStandInWorker()
{
    // Joins the threads first, so no request can still be using a block when its memory is closed.
    Stop();
    for (auto& [handle, block] : m_blocks)
        platform::closeSharedMemory(block.memory);
}

bool T3MSStandInWorker::Register()
{
    m_listener = platform::registerServicePort(m_name);
    return m_listener >= 0;
}

bool T3MSStandInWorker::Start()
{
    if (!Register())
        return false;
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

// Runs the accept loop on the calling thread and returns only once the worker is stopped, whereas
// Start returns at once.
bool T3MSStandInWorker::Run()
{
    if (!Register())
        return false;
    AcceptLoop();
    Stop();
    return true;
}

// May be called again: joined threads are gone from the list and the listener is -1 by then.
void T3MSStandInWorker::Stop()
{
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    // The acceptor has ended, so the list can't grow. The threads are joined outside the lock
    // because Handle takes it, and a join under the lock could wait forever.
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        connections.swap(m_connections);
    }
    for (auto& t : connections)
        t.join();
    if (m_listener >= 0) {
        platform::unregisterServicePort(m_name, m_listener);
        m_listener = -1;
    }
}

void T3MSStandInWorker::AcceptLoop()
{
    while (!m_stop) {
        const int port = platform::acceptServiceClient(m_listener, kPollMs);
        if (port < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_lock);
        m_connections.emplace_back([this, port] { Serve(port); });
    }
    // A worker told to shut down takes its name away at once, as the process would on exit.
    if (m_shutDown && m_listener >= 0) {
        platform::unregisterServicePort(m_name, m_listener);
        m_listener = -1;
    }
}

void T3MSStandInWorker::Serve(int port)
{
    unsigned char request[T3MS::kReplyBufferSize];
    while (!m_stop) {
        platform::ReceivedPortMessage got;
        const platform::PortStatus r = platform::receivePortMessage(port, request, sizeof request, got, kPollMs);
        if (r == platform::PortStatus::kTimedOut)
            continue;
        if (r != platform::PortStatus::kOk)
            break;
        // Descriptors that arrive with a request aren't used here; left open, they would pile up
        // in this process.
        platform::closeSharedMemory(got.descriptor);
        // The size is tested first, so the id is read only from a complete request. Anything else
        // is dropped without a reply.
        if (got.size != T3MS::kRequestSize || get32(request + T3MS::kRequestIdAt) != T3MS::kMessageId)
            continue;
        const std::uint32_t kind = get32(request + T3MS::kRequestKindAt);
        const std::uint32_t tag = get32(request + T3MS::kRequestTagAt);
        int memory = -1;
        // Handled before the answers option is looked at: an unanswered request still counts and
        // takes effect, but an unanswered shutdown doesn't set m_stop.
        const std::vector<unsigned char> payload = Handle(kind, request + T3MS::kRequestPayloadAt, memory);
        if (!m_options.answers)
            continue;
        std::vector<unsigned char> reply(T3MS::kReplyPayloadAt + payload.size());
        put32(reply.data(), 0x80000000u);
        put32(reply.data() + 4, static_cast<std::uint32_t>(reply.size()));
        put32(reply.data() + 20, T3MS::kMessageId + 100);
        // The count is 1 even without memory; the port field tells the two cases apart.
        put32(reply.data() + T3MS::kReplyDescriptorCountAt, 1);
        put32(reply.data() + T3MS::kReplyPortAt, memory >= 0 ? 1u : 0u);
        put32(reply.data() + T3MS::kReplyKindAt, kind);
        put32(reply.data() + T3MS::kReplyTagAt, tag);
        // Ping has an empty payload, whose data pointer may be null and must not reach memcpy.
        if (!payload.empty())
            std::memcpy(reply.data() + T3MS::kReplyPayloadAt, payload.data(), payload.size());
        platform::sendPortMessage(port, reply.data(), reply.size(), memory, 1000);
        if (kind == T3MS::kShutdown)
            m_stop = true;
    }
    platform::closePort(port);
}

// Holds the lock throughout, so requests from several connections run one at a time. memory is set
// only when a map succeeds, and the descriptor stays with its block for later maps.
std::vector<unsigned char> T3MSStandInWorker::Handle(std::uint32_t kind, const unsigned char* payload, int& memory)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_requests[kind];
    switch (kind) {
    case T3MS::kGetVersion:
        return bytesOf(T3MS_GetVersion_out{m_options.major, m_options.minor, m_options.patch});
    case T3MS::kShutdown:
        m_shutDown = true; // before the reply, which a test may be waiting for
        return status(0);
    case T3MS::kAttachClient:
        ++m_clients;
        return status(0);
    case T3MS::kDetachClient:
        if (m_clients > 0)
            --m_clients;
        return status(0);
    case T3MS::kNumClientsAttached:
        return bytesOf(T3MS_NumClientsAttached_out{static_cast<std::uint32_t>(m_clients)});
    case T3MS::kGetOverallAllocSize: {
        T3MS_GetOverallAllocSize_out out;
        for (const auto& [handle, block] : m_blocks)
            out.allocatedPages += block.pages;
        out.numBlocks = static_cast<std::uint32_t>(m_blocks.size());
        out.status = 0;
        return bytesOf(out);
    }
    case T3MS::kPurge: {
        T3MS_Purge_in in;
        std::memcpy(&in, payload, sizeof in);
        m_lastPurge = in.bytesToFree;
        std::int64_t freed = 0;
        for (auto it = m_blocks.begin(); it != m_blocks.end();) {
            // A limit below 1 frees every unreferenced block. Otherwise whole blocks go, lowest
            // handle first, until the limit is reached: with two one-page blocks, 4096 frees one
            // and 5000 frees both.
            if (in.bytesToFree >= 1 && freed >= in.bytesToFree)
                break;
            // Taken beforehand because FreeBlock erases the entry and invalidates its iterator.
            auto next = std::next(it);
            if (it->second.references == 0) {
                freed += std::int64_t{it->second.pages} * kPage;
                FreeBlock(it);
            }
            it = next;
        }
        return status(0);
    }
    case T3MS::kUnMapFile: {
        T3MS_UnMapFile_in in;
        std::memcpy(&in, payload, sizeof in);
        m_lastKeep = in.keep;
        auto it = m_blocks.find(in.blockHandle);
        if (it == m_blocks.end())
            return status(1);
        if (it->second.references > 0)
            --it->second.references;
        // With keep set, a block without references stays, to be mapped again or purged.
        if (it->second.references == 0 && in.keep == 0)
            FreeBlock(it);
        return status(0);
    }
    case T3MS::kMapFile: {
        T3MS_MapFile_in in;
        std::memcpy(&in, payload, sizeof in);
        T3MS_MapFile_out out;
        // Stays -1 on every failure path below.
        out.status = -1;
        // Without a terminator inside the field, building the string would read past it.
        if (std::memchr(in.path, 0, sizeof in.path) == nullptr)
            return bytesOf(out);
        const std::string path(in.path);
        // Only an identical path, offset and length share a block; one with no references left is
        // revived here.
        for (auto& [handle, block] : m_blocks)
            if (block.path == path && block.offset == in.fileOffset && block.length == in.length) {
                ++block.references;
                out.blockHandle = handle;
                out.status = 0;
                memory = block.memory;
                return bytesOf(out);
            }
        if (in.lookupOnly != 0)
            return bytesOf(out);
        std::ifstream file(path, std::ios::binary);
        std::string bytes(in.length, '\0');
        file.seekg(static_cast<std::streamoff>(in.fileOffset));
        // A range reaching past the end of the file fails as a whole.
        if (!file || !file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return bytesOf(out);
        // Shortens only the shared memory. Length and pages follow the request: 10000 bytes
        // shortened by 100 share 9900 but count as 3 pages and still match a later map of 10000.
        bytes.erase(bytes.size() - std::min<std::size_t>(bytes.size(), m_options.shortenBlocksBy));
        Block block{path, in.fileOffset, in.length, platform::createSharedMemory("block", bytes.data(), bytes.size()),
                    1, (in.length + kPage - 1) / kPage};
        if (block.memory < 0)
            return bytesOf(out);
        out.blockHandle = m_nextHandle++;
        out.status = 0;
        memory = block.memory;
        m_blocks.emplace(out.blockHandle, block);
        return bytesOf(out);
    }
    case T3MS::kPing:
        return {};
    default:
        return status(1);
    }
}

// The block starts with no references, so a map of the same range finds it and a purge can free
// it.
void T3MSStandInWorker::AddUnreferencedBlock(const std::string& path, std::uint64_t offset, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Block block{path, offset, static_cast<std::uint32_t>(bytes.size()),
                platform::createSharedMemory("block", bytes.data(), bytes.size()), 0,
                static_cast<std::uint32_t>((bytes.size() + kPage - 1) / kPage)};
    m_blocks.emplace(m_nextHandle++, block);
}

// The caller must hold m_lock.
void T3MSStandInWorker::FreeBlock(std::map<std::uint64_t, Block>::iterator it)
{
    platform::closeSharedMemory(it->second.memory);
    m_blocks.erase(it);
}

int T3MSStandInWorker::Requests(std::uint32_t kind) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Uses find so that asking about a kind never received adds no entry.
    const auto it = m_requests.find(kind);
    return it == m_requests.end() ? 0 : it->second;
}

int T3MSStandInWorker::ClientsAttached() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_clients;
}

int T3MSStandInWorker::Blocks() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_blocks.size());
}

// Counts unreferenced blocks too, each rounded up to whole pages: 4097 bytes are 2.
std::uint32_t T3MSStandInWorker::AllocatedPages() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::uint32_t pages = 0;
    for (const auto& [handle, block] : m_blocks)
        pages += block.pages;
    return pages;
}
