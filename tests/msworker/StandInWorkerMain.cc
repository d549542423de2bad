// The stand-in worker as a program: started under the name of a worker program (a link named
// Vaultling<i>), it serves worker i until told to shut down.
#include "T3MSStandInWorker.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 1 || argv[0] == nullptr)
        return 2;
    std::string name = argv[0];
    name = name.substr(name.rfind('/') + 1);
    const auto digits = name.find_first_of("0123456789");
    if (digits == std::string::npos)
        return 2;
    T3MSStandInWorker::Options options;
    options.index = std::atoi(name.c_str() + digits);
    // A test that fails before it shuts the worker down must not leave it running for good.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        _exit(3);
    }).detach();
    T3MSStandInWorker worker(options);
    return worker.Run() ? 0 : 1;
}
