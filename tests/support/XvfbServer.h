#pragma once
// XvfbServer: a private X display for tests of windows on screen, and the X tools that drive and
// read it (xdotool, import, xclip).
//
//   auto& display = tessora::test::XvfbServer::shared();  // Xvfb :N -screen 0 1280x800x24 -nolisten tcp
//   TESSORA_SKIP_WITHOUT_DISPLAY(display);                // GTEST_SKIP() when Xvfb is missing
//   display.run({"xdotool", "key", "z"}, pump);           // runs a tool while pump() keeps the loop going
//
// One server per test process (GTK opens one display for the life of the process), on the first
// free display number from a base derived from the process id; DISPLAY, GSETTINGS_BACKEND=memory
// and NO_AT_BRIDGE=1 are set while it lives. No window manager runs: windows sit where they are
// put. The server is killed at exit. Header-only.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tessora::test {

class XvfbServer {
public:
    static XvfbServer& shared()
    {
        static XvfbServer* server = [] {
            auto* s = new XvfbServer;
            std::atexit([] { shared().stop(); });
            return s;
        }();
        return *server;
    }

    bool available() const noexcept { return m_pid > 0; }
    const std::string& why() const noexcept { return m_why; }
    int number() const noexcept { return m_number; }

    // Runs a program to its end while pump() runs between polls; its standard output.
    std::string run(const std::vector<std::string>& args, const std::function<void()>& pump = {},
                    int* status = nullptr, const std::string& input = {}) const
    {
        char outName[] = "/tmp/tessora-x-out-XXXXXX";
        const int out = ::mkstemp(outName);
        char inName[] = "/tmp/tessora-x-in-XXXXXX";
        const int in = ::mkstemp(inName);
        if (out < 0 || in < 0)
            return {};
        if (!input.empty() && ::write(in, input.data(), input.size()) != ssize_t(input.size()))
            return {};
        ::lseek(in, 0, SEEK_SET);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, in, 0);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int code = -1;
        if (spawned == 0) {
            for (;;) {
                if (pump)
                    pump();
                int st = 0;
                const pid_t done = ::waitpid(pid, &st, WNOHANG);
                if (done == pid) {
                    code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (status != nullptr)
            *status = code;
        std::ifstream file(outName, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        ::close(out);
        ::close(in);
        ::unlink(outName);
        ::unlink(inName);
        return text.str();
    }

    // Starts a program without waiting for it (reap it with finish).
    static pid_t launch(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }
    static int finish(pid_t pid)
    {
        int st = 0;
        if (pid <= 0 || ::waitpid(pid, &st, 0) != pid)
            return -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // Whether a program is on the path.
    static bool hasProgram(const std::string& name)
    {
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':'))
            if (::access((dir + "/" + name).c_str(), X_OK) == 0)
                return true;
        return false;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int st = 0;
            ::waitpid(m_pid, &st, 0);
            m_pid = -1;
        }
    }

private:
    XvfbServer()
    {
        if (!hasProgram("Xvfb")) {
            m_why = "Xvfb is not installed";
            return;
        }
        for (int n = 100 + int(::getpid() % 400); n < 1000; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st;
            if (::stat(lock.c_str(), &st) == 0 || ::stat(socket.c_str(), &st) == 0)
                continue;
            if (start(n))
                return;
        }
        m_why = "no X display could be started";
    }

    bool start(int n)
    {
        const std::string display = ":" + std::to_string(n);
        std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        for (int i = 0; i < 500; ++i) {
            struct stat st;
            if (::stat(socket.c_str(), &st) == 0) {
                m_pid = pid;
                m_number = n;
                ::setenv("DISPLAY", display.c_str(), 1);
                ::setenv("GSETTINGS_BACKEND", "memory", 1);
                ::setenv("NO_AT_BRIDGE", "1", 1);
                // Give the server a moment to take connections after making its socket.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return true;
            }
            int st2 = 0;
            if (::waitpid(pid, &st2, WNOHANG) == pid)
                return false; // lost a race for the number
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }

    pid_t m_pid = -1;
    int m_number = -1;
    std::string m_why;
};

} // namespace tessora::test

#define TESSORA_SKIP_WITHOUT_DISPLAY(display)                                                      \
    do {                                                                                           \
        if (!(display).available())                                                                \
            GTEST_SKIP() << (display).why();                                                       \
    } while (0)
