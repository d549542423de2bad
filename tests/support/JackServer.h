#pragma once
// JackServer: a real JACK server for tests and benchmarks, private to the process that starts it.
//
//   tessora::test::JackServer jack;            // jackd -n <unique> --no-realtime --port-max 256 -d dummy -r 48000 -p 64
//   OV::GP::Application::setName(uniqueJackName("Tessora").c_str());   // see uniqueJackName
//   TESSORA_SKIP_WITHOUT_JACK(jack);           // GTEST_SKIP() when jackd is missing or did not answer
//   ... clients find it through JACK_DEFAULT_SERVER (set while the object lives) ...
//   jack.kill();                               // SIGKILL, for tests of a server that dies under its clients
//
// The server runs in its own process group with its output in a temporary log (log() reads it),
// and is killed when the thread that started it ends (make it on the test's main thread).
// The constructor returns once a client can connect (bounded wait) or the server failed; the
// destructor kills it, removes what it left in /dev/shm and restores the environment.
// JACK_NO_AUDIO_RESERVATION=1 is exported too, so no device reservation is asked.
// The library is reached through dlopen("libjack.so.0") only (<jack/jack.h> for the types).
// JackTestClient (below) is a second client that records and connects ports from the outside.
// Header-only; needs no test framework (the benchmarks use it as well).

#include <jack/jack.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// JACK runs the clients of one cycle in order and hands port buffers from one to the next through
// futexes in shared memory, which ThreadSanitizer cannot see; the test client's reads of another
// client's output are therefore hidden from it (they are ordered by the server).
#if defined(__SANITIZE_THREAD__)
#define TESSORA_JACK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSORA_JACK_TSAN 1
#endif
#endif
#if defined(TESSORA_JACK_TSAN)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace tessora::test {

// A client name of this process's own. The library names a client's sockets after the client
// alone, not its server, so test programs that run at the same time, each with its own server,
// must not open clients of the same name.
inline std::string uniqueJackName(const std::string& base)
{
    return base + "-" + std::to_string(::getpid());
}

// Keeps the JACK client library loaded for the rest of the process. Each time the library is
// unloaded it leaves behind what its static initialisers allocated (LeakSanitizer reports it),
// and the tests load and unload it many times (the driver, the probes, the test clients); pinned,
// their unloads only drop a reference. Safe to call often.
inline void pinJackLibrary()
{
    static void* pinned = ::dlopen("libjack.so.0", RTLD_LAZY | RTLD_NODELETE);
    (void)pinned;
}

class JackServer {
public:
    // realtime: the server (and so its clients' process threads) on SCHED_FIFO, for measuring;
    // tests keep the default, --no-realtime.
    explicit JackServer(unsigned sampleRate = 48000, unsigned periodFrames = 64,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(5000), bool realtime = false)
        : m_sampleRate(sampleRate), m_period(periodFrames), m_realtime(realtime)
    {
        pinJackLibrary();
        static std::atomic<unsigned> counter{0};
        m_name = "tessora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        if (!findOnPath("jackd")) {
            m_reason = "jackd is not installed";
            return;
        }
        saveEnv("JACK_DEFAULT_SERVER", m_savedServer);
        saveEnv("JACK_NO_AUDIO_RESERVATION", m_savedReservation);
        ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        m_envSet = true;
        // The library's registry holds 8 servers per user for the whole machine. A server that
        // was killed leaves its entry behind: each fixture clears its own when it ends (its
        // clients are closed by then). Entries of other dead servers (a test program that
        // crashed) are cleared only when a start finds no room, since a client of another test
        // program may still be detaching from its killed server's entry; then the start waits
        // for room (other test programs run servers too).
        const auto deadline = std::chrono::steady_clock::now() + 2 * wait;
        for (;;) {
            if (!spawn()) {
                m_reason = "jackd could not be started";
                return;
            }
            if (waitUntilAnswering(wait)) {
                m_running = true;
                return;
            }
            m_reason = "jackd did not answer: " + log();
            kill();
            if (m_reason.find("Too many servers") == std::string::npos || std::chrono::steady_clock::now() >= deadline)
                return;
            reclaimDeadServerEntries(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    ~JackServer()
    {
        kill();
        if (!m_name.empty())
            reclaimDeadServerEntries(&m_name);
        removeShmLeftovers(m_name);
        if (!m_logPath.empty())
            ::unlink(m_logPath.c_str());
        if (m_envSet) {
            restoreEnv("JACK_DEFAULT_SERVER", m_savedServer);
            restoreEnv("JACK_NO_AUDIO_RESERVATION", m_savedReservation);
        }
    }

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // True once a client could connect, until kill().
    bool running() const { return m_running; }
    // Why the server is not running (for the skip message).
    const std::string& skipReason() const { return m_reason; }
    // The server name (what JACK_DEFAULT_SERVER holds while the object lives).
    const std::string& name() const { return m_name; }
    unsigned sampleRate() const { return m_sampleRate; }
    unsigned periodFrames() const { return m_period; }
    pid_t pid() const { return m_pid; }

    // Ends the server abruptly (default SIGKILL, the whole process group) and reaps it; clients
    // connected to it see the server vanish. The fixture stops its server this way too, never by
    // SIGTERM: a server that exits in order deletes the library's metadata store
    // (/dev/shm/jack_db-<uid>), which every client of the user shares, file by file, and a client
    // of another test program creating the store at that moment can end up with a store of mixed
    // files, in which every later client, and every server, dies of SIGBUS. A killed server's
    // shared memory goes back when the next server starts (the library reclaims segments of dead
    // processes); its registry entry and named files go in the destructor.
    void kill(int signal = SIGKILL)
    {
        m_running = false;
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        // Its registry entry stays until the fixture ends: the clients still detach through it.
    }

    // What the server wrote so far.
    std::string log() const
    {
        std::ifstream in(m_logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool installed() { return findOnPath("jackd"); }

private:
    static bool findOnPath(const char* program)
    {
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (dir.empty())
                continue;
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        return false;
    }

    static void saveEnv(const char* name, std::optional<std::string>& slot)
    {
        if (const char* value = std::getenv(name))
            slot = value;
    }

    static void restoreEnv(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }

    bool spawn()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessora-jackd-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const int fd = ::mkstemp(buf.data());
        if (fd < 0)
            return false;
        m_logPath = buf.data();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fd);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);

        const std::string rate = std::to_string(m_sampleRate);
        const std::string period = std::to_string(m_period);
        // setpriv (util-linux) gives the server a parent-death signal before it becomes jackd, so a
        // test program that crashes or is killed takes its server along instead of leaving it running.
        // --port-max: the server fills one shared-memory segment sized by it (some 100 MB at its
        // default of 2048 ports, 45 MB at 256); with several test programs' servers at once a small
        // /dev/shm runs out, and a client touching a page of it then dies of SIGBUS.
        std::vector<std::string> args = {"jackd", "-n", m_name, m_realtime ? "--realtime" : "--no-realtime",
                                         "--port-max", "256", "-d", "dummy", "-r", rate, "-p", period};
        const bool guarded = findOnPath("setpriv");
        if (guarded)
            args.insert(args.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fd);
        if (rc != 0)
            return false;
        m_pid = pid;
        return true;
    }

    // Polls with a real client (the library loaded by soname) until one connects, the server
    // exits or the wait runs out.
    bool waitUntilAnswering(std::chrono::milliseconds wait)
    {
        void* lib = ::dlopen("libjack.so.0", RTLD_LAZY);
        if (!lib) {
            m_reason = "libjack.so.0 is not installed";
            return false;
        }
        using OpenFn = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
        using CloseFn = int (*)(jack_client_t*);
        auto open = reinterpret_cast<OpenFn>(::dlsym(lib, "jack_client_open"));
        auto close = reinterpret_cast<CloseFn>(::dlsym(lib, "jack_client_close"));
        bool answered = false;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (open && close && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            jack_status_t jackStatus{};
            if (jack_client_t* probe = open(uniqueJackName("tessora-probe").c_str(),
                                            static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &jackStatus, m_name.c_str())) {
                close(probe);
                answered = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::dlclose(lib);
        return answered;
    }

    // Clears the registry entries of servers whose process is gone, under the registry's own
    // lock, as the library does for an entry of the same name. Layout of the registry of the
    // installed library (jackd2): a 24-byte header, then 8 entries of a pid and a 257-byte
    // name, 264 bytes each; anything else is left alone.
    // only: clear just the entry of that server (when its process is gone).
    static void reclaimDeadServerEntries(const std::string* only)
    {
        constexpr std::size_t kHeader = 24;
        constexpr std::size_t kEntry = 264;
        constexpr std::size_t kServers = 8;
        constexpr std::size_t kLength = kHeader + kServers * kEntry;
        const int fd = ::shm_open("/jack-shm-registry", O_RDWR, 0);
        if (fd < 0)
            return;
        struct stat info {};
        void* map = MAP_FAILED;
        if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= kLength)
            map = ::mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return;
        auto* base = static_cast<unsigned char*>(map);
        std::vector<std::string> dead;
        std::uint32_t magic = 0;
        std::uint32_t headerLength = 0;
        std::memcpy(&magic, base, 4);
        std::memcpy(&headerLength, base + 16, 4);
        if (magic == 0x4a41434bu && headerLength == kLength) {
            const int lock = ::semget(0x282929, 1, 0);
            sembuf take{0, -1, SEM_UNDO};
            sembuf give{0, 1, SEM_UNDO};
            const bool locked = lock >= 0 && ::semop(lock, &take, 1) == 0;
            for (std::size_t i = 0; i < kServers; ++i) {
                unsigned char* entry = base + kHeader + i * kEntry;
                pid_t pid = 0;
                std::memcpy(&pid, entry, sizeof pid);
                if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
                    // "jack-<uid>:<server>:"; a test server's files go with its entry.
                    const std::string prefix(reinterpret_cast<const char*>(entry + 4),
                                             ::strnlen(reinterpret_cast<const char*>(entry + 4), kEntry - 4));
                    const std::size_t first = prefix.find(':');
                    const std::size_t last = prefix.rfind(':');
                    const std::string server = first != std::string::npos && last > first
                                                   ? prefix.substr(first + 1, last - first - 1)
                                                   : std::string();
                    if (only != nullptr && server != *only)
                        continue;
                    if (!server.empty())
                        dead.push_back(server);
                    std::memset(entry, 0, kEntry);
                }
            }
            if (locked)
                ::semop(lock, &give, 1);
        }
        ::munmap(map, kLength);
        for (const std::string& name : dead)
            if (name.rfind("tessora-test-", 0) == 0)
                removeShmLeftovers(name);
    }

    // A killed server leaves its sockets and semaphores; all carry the server name.
    static void removeShmLeftovers(const std::string& server)
    {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            const std::string file = entry.path().filename().string();
            if (file.find("_" + server + "_") != std::string::npos)
                files.push_back(entry.path());
        }
        for (const auto& file : files)
            std::filesystem::remove_all(file, ec);
    }

    unsigned m_sampleRate;
    unsigned m_period;
    bool m_realtime = false;
    std::string m_name;
    std::string m_logPath;
    std::string m_reason;
    pid_t m_pid = -1;
    bool m_running = false;
    bool m_envSet = false;
    std::optional<std::string> m_savedServer;
    std::optional<std::string> m_savedReservation;
};


// JackTestClient: a second client on the test's server that looks at what the program's client
// does from the outside: it captures its input ports into preallocated buffers, counts cycles and
// xruns (jack_set_xrun_callback) and connects ports. Bound through dlopen("libjack.so.0") like the
// program. Open/connect/close on the test's thread; the callbacks run on the library's threads
// and only write the preallocated buffers and atomics.
class JackTestClient {
public:
    // Opens a client named uniqueJackName(name) on the server named by JACK_DEFAULT_SERVER, with captureInputs
    // input ports "in_1".. each recording up to captureFrames frames once startCapture is called,
    // and activates it.
    explicit JackTestClient(const std::string& name, unsigned captureInputs = 0, std::size_t captureFrames = 0)
    {
        pinJackLibrary();
        m_lib = ::dlopen("libjack.so.0", RTLD_LAZY);
        if (!m_lib || !bind())
            return;
        m_client = m_open(uniqueJackName(name).c_str(), JackNoStartServer, nullptr);
        if (!m_client)
            return;
        for (unsigned i = 0; i < captureInputs; ++i) {
            const std::string port = "in_" + std::to_string(i + 1);
            m_ports.push_back(m_register(m_client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
            m_capture.emplace_back(captureFrames, 0.0f);
        }
        m_setProcess(m_client, &JackTestClient::process, this);
        m_setXrun(m_client, &JackTestClient::xrun, this);
        m_ok = m_activate(m_client) == 0;
    }

    ~JackTestClient()
    {
        if (m_client)
            m_close(m_client);
        if (m_lib)
            ::dlclose(m_lib);
    }

    JackTestClient(const JackTestClient&) = delete;
    JackTestClient& operator=(const JackTestClient&) = delete;

    bool ok() const { return m_ok; }
    // The full name of any port ("client:port"), empty for null.
    std::string portName(const jack_port_t* port) const { return m_ok && port ? m_portName(port) : ""; }
    // The full name of the capture port ("name:in_1").
    std::string inputPortName(unsigned index) const { return m_ok ? m_portName(m_ports.at(index)) : ""; }
    bool connect(const std::string& source, const std::string& destination)
    {
        return m_ok && m_connect(m_client, source.c_str(), destination.c_str()) == 0;
    }
    bool disconnect(const std::string& source, const std::string& destination)
    {
        return m_ok && m_disconnect(m_client, source.c_str(), destination.c_str()) == 0;
    }

    // Capturing starts (again) at the next cycle: the capture buffers fill from frame 0. Returns
    // once the process callback took the request (false when no cycle came within the wait).
    bool startCapture()
    {
        m_restart.store(true, std::memory_order_release);
        return waitFor([this] { return !m_restart.load(std::memory_order_acquire); });
    }
    // Frames captured so far (each channel the same).
    std::size_t capturedFrames() const { return m_captured.load(std::memory_order_acquire); }
    const std::vector<float>& capture(unsigned index) const { return m_capture.at(index); }
    // The JACK frame time of the first captured frame.
    jack_nframes_t captureStartFrame() const { return m_captureStart.load(std::memory_order_acquire); }
    // The frame that the server's own cycle times give the monotonic time usecs (as a device
    // places a time stamp: the cycle that began last at or before it, plus the elapsed frames),
    // from the cycles seen while capturing; -1 when no captured cycle holds it.
    std::int64_t frameOfTime(jack_time_t usecs, unsigned sampleRate) const
    {
        const std::size_t n = m_loggedCycles.load(std::memory_order_acquire);
        for (std::size_t k = 0; k + 1 < n; ++k)
            if (m_cycleUsecs[k] <= usecs && usecs < m_cycleUsecs[k + 1])
                return static_cast<std::int64_t>(m_cycleFrames[k])
                    + static_cast<std::int64_t>((usecs - m_cycleUsecs[k]) * sampleRate / 1000000u);
        return -1;
    }
    std::uint64_t cycles() const { return m_cycles.load(std::memory_order_acquire); }
    std::uint64_t xruns() const { return m_xruns.load(std::memory_order_acquire); }
    // The server's DSP load in percent.
    float cpuLoad() const { return m_ok ? m_cpuLoad(m_client) : 0.0f; }
    // The server's estimate of the current frame, and the monotonic microseconds at which a frame
    // is (or was) due.
    jack_nframes_t frameTime() const { return m_ok ? m_frameTime(m_client) : 0; }
    jack_time_t framesToTime(jack_nframes_t frame) const { return m_ok ? m_framesToTime(m_client, frame) : 0; }
    // The server's clock now, in microseconds (jackd2 on Linux: CLOCK_MONOTONIC_RAW).
    jack_time_t now() const { return m_ok ? m_getTime() : 0; }

    // Waits (bounded) until pred() holds; the library's threads make it true.
    template <class Pred>
    static bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    template <class Fn>
    bool sym(const char* name, Fn& slot)
    {
        slot = reinterpret_cast<Fn>(::dlsym(m_lib, name));
        return slot != nullptr;
    }
    bool bind()
    {
        return sym("jack_client_open", m_open) && sym("jack_client_close", m_close)
            && sym("jack_port_register", m_register) && sym("jack_port_name", m_portName)
            && sym("jack_set_process_callback", m_setProcess) && sym("jack_set_xrun_callback", m_setXrun)
            && sym("jack_activate", m_activate) && sym("jack_connect", m_connect)
            && sym("jack_disconnect", m_disconnect) && sym("jack_port_get_buffer", m_buffer)
            && sym("jack_cpu_load", m_cpuLoad) && sym("jack_last_frame_time", m_lastFrameTime)
            && sym("jack_frame_time", m_frameTime) && sym("jack_frames_to_time", m_framesToTime)
            && sym("jack_get_cycle_times", m_cycleTimes) && sym("jack_get_time", m_getTime);
    }

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<JackTestClient*>(arg);
        if (self->m_restart.load(std::memory_order_acquire)) {
            self->m_captured.store(0, std::memory_order_release);
            self->m_loggedCycles.store(0, std::memory_order_release);
            self->m_captureStart.store(self->m_lastFrameTime(self->m_client), std::memory_order_release);
            self->m_capturing.store(true, std::memory_order_relaxed);
            self->m_restart.store(false, std::memory_order_release); // last: startCapture returns after this
        }
        if (!self->m_capturing.load(std::memory_order_relaxed)) {
            self->m_cycles.fetch_add(1, std::memory_order_acq_rel);
            return 0;
        }
        const std::size_t cycle = self->m_loggedCycles.load(std::memory_order_relaxed);
        if (cycle < kCycleLog) {
            jack_nframes_t frames0 = 0;
            jack_time_t usecs = 0;
            jack_time_t nextUsecs = 0;
            float period = 0.0f;
            self->m_cycleTimes(self->m_client, &frames0, &usecs, &nextUsecs, &period);
            self->m_cycleFrames[cycle] = frames0;
            self->m_cycleUsecs[cycle] = usecs;
            self->m_loggedCycles.store(cycle + 1, std::memory_order_release);
        }
        const std::size_t at = self->m_captured.load(std::memory_order_relaxed);
        std::size_t taken = 0;
        for (std::size_t p = 0; p < self->m_ports.size(); ++p) {
            auto* in = static_cast<const float*>(self->m_buffer(self->m_ports[p], frames));
            std::vector<float>& out = self->m_capture[p];
            taken = std::min<std::size_t>(frames, out.size() - std::min(at, out.size()));
            if (in) {
#if defined(TESSORA_JACK_TSAN)
                AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
                std::copy(in, in + taken, out.begin() + static_cast<std::ptrdiff_t>(at));
#if defined(TESSORA_JACK_TSAN)
                AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
            }
        }
        self->m_captured.store(at + taken, std::memory_order_release);
        self->m_cycles.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }
    static int xrun(void* arg)
    {
        static_cast<JackTestClient*>(arg)->m_xruns.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }

    void* m_lib = nullptr;
    jack_client_t* m_client = nullptr;
    bool m_ok = false;
    std::vector<jack_port_t*> m_ports;
    std::vector<std::vector<float>> m_capture;
    std::atomic<bool> m_restart{false};
    std::atomic<bool> m_capturing{false};
    std::atomic<std::size_t> m_captured{0};
    std::atomic<jack_nframes_t> m_captureStart{0};
    std::atomic<std::uint64_t> m_cycles{0};
    static constexpr std::size_t kCycleLog = 8192;
    std::vector<jack_nframes_t> m_cycleFrames = std::vector<jack_nframes_t>(kCycleLog);
    std::vector<jack_time_t> m_cycleUsecs = std::vector<jack_time_t>(kCycleLog);
    std::atomic<std::size_t> m_loggedCycles{0};
    std::atomic<std::uint64_t> m_xruns{0};

    jack_client_t* (*m_open)(const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*m_close)(jack_client_t*) = nullptr;
    jack_port_t* (*m_register)(jack_client_t*, const char*, const char*, unsigned long, unsigned long) = nullptr;
    const char* (*m_portName)(const jack_port_t*) = nullptr;
    int (*m_setProcess)(jack_client_t*, JackProcessCallback, void*) = nullptr;
    int (*m_setXrun)(jack_client_t*, JackXRunCallback, void*) = nullptr;
    int (*m_activate)(jack_client_t*) = nullptr;
    int (*m_connect)(jack_client_t*, const char*, const char*) = nullptr;
    int (*m_disconnect)(jack_client_t*, const char*, const char*) = nullptr;
    void* (*m_buffer)(jack_port_t*, jack_nframes_t) = nullptr;
    float (*m_cpuLoad)(jack_client_t*) = nullptr;
    jack_nframes_t (*m_lastFrameTime)(const jack_client_t*) = nullptr;
    jack_nframes_t (*m_frameTime)(const jack_client_t*) = nullptr;
    jack_time_t (*m_framesToTime)(const jack_client_t*, jack_nframes_t) = nullptr;
    int (*m_cycleTimes)(const jack_client_t*, jack_nframes_t*, jack_time_t*, jack_time_t*, float*) = nullptr;
    jack_time_t (*m_getTime)() = nullptr;
};

} // namespace tessora::test

// In a GoogleTest body: skip (with the reason) when the server is not running.
#define TESSORA_SKIP_WITHOUT_JACK(server)                                                           \
    do {                                                                                            \
        if (!(server).running())                                                                    \
            GTEST_SKIP() << "no JACK server: " << (server).skipReason();                            \
    } while (0)
