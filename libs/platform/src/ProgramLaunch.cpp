#include "platform/ProgramLaunch.h"

#include <cerrno>
#include <climits>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Starts path with argv, standard input from /dev/null, no blocked signals and default handling of
// the ones a caller may ignore; ownSession puts it in a session of its own, searchPath looks a bare
// name up in PATH. The child's id, or -1.
pid_t spawnChild(const char* path, char* const argv[], bool ownSession, bool searchPath)
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0)
        return -1;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return -1;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    const int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (ownSession ? POSIX_SPAWN_SETSID : 0);
    posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int r = searchPath ? ::posix_spawnp(&pid, path, &actions, &attributes, argv, environ)
                             : ::posix_spawn(&pid, path, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return r == 0 ? pid : -1;
}

} // namespace

std::string executableFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string exe(path, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

int launchProgram(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return -1;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t pid = spawnChild(path.c_str(), argv, /*ownSession=*/true, /*searchPath=*/false);
    return pid < 0 ? -1 : static_cast<int>(pid);
}

bool launchedProgramHasEnded(int pid)
{
    if (pid <= 0)
        return true;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r < 0 && errno == EINTR)
            continue;
        return r != 0;
    }
}

int runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty())
        return -1;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = spawnChild(program.c_str(), argv.data(), /*ownSession=*/false, /*searchPath=*/true);
    if (pid < 0)
        return -1;
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, 0);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace platform
