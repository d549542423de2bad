#pragma once
// Starting the helper programs that ship beside the executable (posix_spawn, never a shell). A
// helper runs in a session of its own so that it outlives the program that started it and a
// terminal's signals to that program do not reach it. Main thread.

#include <string>
#include <vector>

namespace platform {

// Folder of the running executable (from /proc/self/exe), empty when it cannot be read.
std::string executableFolder();

// Starts the program at `path` with no arguments but its path and with this process's
// environment. The process id, or -1 when the file is missing, not executable or not started.
int launchProgram(const std::string& path);

// Whether a program started by launchProgram has ended; reaps it when it has. True for an id
// that is not a child of this process.
bool launchedProgramHasEnded(int pid);

// Starts `program` (looked up in PATH when it has no slash) with `arguments`, each passed as one
// argument and never through a shell, with standard input from /dev/null, and waits for it to
// end. Its exit status, or -1 when it could not be started or was ended by a signal.
int runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments);

} // namespace platform
