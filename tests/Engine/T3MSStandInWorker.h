#pragma once
// A stand-in memory-server worker for the client's tests: it registers the service of one worker
// index and answers the requests as a worker does (version, clients, map, unmap, purge, totals,
// ping, shut down), keeping the mapped blocks as sealed shared memory. Tests run it on threads of
// their own process or, through tests/msworker, as the Vaultling programs the client starts.
// Options make it misbehave the ways the client must survive. Its counters may be read from any
// thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class T3MSStandInWorker {
public:
    struct Options {
        int index = 0;
        std::uint16_t major = 1, minor = 4, patch = 2;
        bool answers = true;           // false: reads requests and never replies
        std::uint32_t shortenBlocksBy = 0; // memory handed out this much shorter than the range
    };

    explicit T3MSStandInWorker(Options options);
    ~T3MSStandInWorker();
    T3MSStandInWorker(const T3MSStandInWorker&) = delete;
    T3MSStandInWorker& operator=(const T3MSStandInWorker&) = delete;

    // Registers the service and serves on a thread; false when the name cannot be taken.
    bool Start();
    // Serves on the calling thread until told to shut down; false when the name cannot be taken.
    bool Run();
    void Stop();
    // Asks the serving threads to end without waiting for them, so that many workers stop at once.
    void RequestStop() { m_stop = true; }

    int Requests(std::uint32_t kind) const;
    int ClientsAttached() const;
    bool ShutDown() const { return m_shutDown.load(); }
    int Blocks() const;
    std::uint32_t AllocatedPages() const;
    // Keep flag and last purge amount as the worker received them.
    std::int32_t LastUnMapKeep() const { return m_lastKeep.load(); }
    std::int32_t LastPurgeBytes() const { return m_lastPurge.load(); }
    // A block held for no client, as a purge finds it (the test's own copy of a file range).
    void AddUnreferencedBlock(const std::string& path, std::uint64_t offset, const std::string& bytes);

private:
    struct Block {
        std::string path;
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        int memory = -1;
        int references = 0;
        std::uint32_t pages = 0;
    };

    bool Register();
    void AcceptLoop();
    void Serve(int port);
    // The reply payload of one request; `memory` set for a reply that carries a block.
    std::vector<unsigned char> Handle(std::uint32_t kind, const unsigned char* payload, int& memory);
    void FreeBlock(std::map<std::uint64_t, Block>::iterator it);

    Options m_options;
    std::string m_name;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_shutDown{false};
    std::thread m_acceptor;
    mutable std::mutex m_lock; // state below and the connection list
    std::vector<std::thread> m_connections;
    std::map<std::uint32_t, int> m_requests;
    int m_clients = 0;
    std::uint64_t m_nextHandle = 1;
    std::map<std::uint64_t, Block> m_blocks;
    std::atomic<std::int32_t> m_lastKeep{-1};
    std::atomic<std::int32_t> m_lastPurge{-1};
};
