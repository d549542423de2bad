/*
 * Tests named local sockets that carry small messages, each with at most one shared memory
 * descriptor, as well as the sealed memory itself and the start of helper programs. A service
 * registers a name and accepts clients, a client looks the name up, and both then use the same
 * send and receive calls. Whoever receives a descriptor owns it and must close it, so some tests
 * count the open descriptors of the process. Socket tests redirect XDG_RUNTIME_DIR to a temporary
 * folder to keep their names apart from real ones.
 */
#include "platform/ProgramLaunch.h"
#include "platform/ServicePorts.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TestSupport.h"

using tessora::test::ScopedEnv;
using tessora::test::TempDir;

namespace {

// The folder iterator holds a descriptor of its own, which is counted in each call alike. Only the
// difference between two results means something.
int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class ServicePortsTest : public ::testing::Test {
protected:
    // Must be declared before m_runtime, whose initialiser reads it. Destruction runs in reverse,
    // so the environment guard goes before the folder does.
    TempDir m_dir;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.str()};
};

} // namespace

TEST_F(ServicePortsTest, NamesMapToSocketsInThePrivateRuntimeFolder)
{
    EXPECT_EQ(platform::servicePortPath("com.orvane.x"), m_dir.str() + "/orvane/com.orvane.x");
    struct stat st {};
    // No port has been registered yet, so asking for the path is enough to create the folder. Mode
    // 0700 keeps other users from reaching the sockets.
    ASSERT_EQ(::stat((m_dir.str() + "/orvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A slash or \"..\" would lead out of the folder, and 120 characters exceed the 108 bytes that
    // Linux has for a socket path.
    for (const std::string& bad : {std::string(), std::string("a/b"), std::string(".."), std::string(120, 'n')})
        EXPECT_EQ(platform::servicePortPath(bad), "") << bad;
    EXPECT_EQ(platform::registerServicePort(std::string(120, 'n')), -1);
    EXPECT_EQ(platform::lookUpServicePort("a/b"), -1);
}

TEST_F(ServicePortsTest, RequestAndReplyCarryBytesAndMemory)
{
    const int listener = platform::registerServicePort("svc");
    // Above 2, so a port never sits in the place of a standard stream.
    ASSERT_GT(listener, 2);
    const int client = platform::lookUpServicePort("svc");
    ASSERT_GT(client, 2);
    // The client is already connected at this point: the listening socket queues it until it is
    // accepted, which lets one thread play both sides.
    const int server = platform::acceptServiceClient(listener, 1000);
    ASSERT_GT(server, 2);

    ASSERT_EQ(platform::sendPortMessage(client, "ping", 4, -1, 1000), platform::PortStatus::kOk);
    char buffer[64] = {};
    platform::ReceivedPortMessage got;
    ASSERT_EQ(platform::receivePortMessage(server, buffer, sizeof buffer, got, 1000), platform::PortStatus::kOk);
    EXPECT_EQ(std::string(buffer, got.size), "ping");
    EXPECT_EQ(got.descriptor, -1);

    const std::string data = "sample data held by the service";
    const int memory = platform::createSharedMemory("block", data.data(), data.size());
    ASSERT_GE(memory, 0);
    // Here the fourth argument is a descriptor to pass along; -1, as in the ping, sends bytes
    // alone.
    ASSERT_EQ(platform::sendPortMessage(server, "pong", 4, memory, 1000), platform::PortStatus::kOk);
    platform::closeSharedMemory(memory); // the receiver holds its own copy
    ASSERT_EQ(platform::receivePortMessage(client, buffer, sizeof buffer, got, 1000), platform::PortStatus::kOk);
    EXPECT_EQ(std::string(buffer, got.size), "pong");
    ASSERT_GE(got.descriptor, 0);
    EXPECT_EQ(platform::sharedMemorySize(got.descriptor), static_cast<std::int64_t>(data.size()));
    const void* mapped = platform::mapSharedMemory(got.descriptor, data.size());
    platform::closeSharedMemory(got.descriptor); // the mapping outlives the descriptor
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, data.data(), data.size()), 0);
    platform::unmapSharedMemory(mapped, data.size());

    // Nothing sent: the wait ends at its time-out. The peer gone: its end is reported.
    const auto start = std::chrono::steady_clock::now();
    // The server end is still open but silent, which must be told apart from a closed peer.
    EXPECT_EQ(platform::receivePortMessage(client, buffer, sizeof buffer, got, 50), platform::PortStatus::kTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    platform::closePort(server);
    EXPECT_EQ(platform::receivePortMessage(client, buffer, sizeof buffer, got, 1000), platform::PortStatus::kPeerClosed);
    EXPECT_EQ(platform::sendPortMessage(client, "x", 1, -1, 1000), platform::PortStatus::kPeerClosed);
    platform::closePort(client);
    platform::unregisterServicePort("svc", listener);
    EXPECT_EQ(platform::lookUpServicePort("svc"), -1);
}

TEST_F(ServicePortsTest, MessageThatDoesNotFitIsDroppedWithItsMemory)
{
    const int listener = platform::registerServicePort("svc");
    const int client = platform::lookUpServicePort("svc");
    const int server = platform::acceptServiceClient(listener, 1000);
    ASSERT_GT(server, 2);
    const int memory = platform::createSharedMemory("block", "abc", 3);
    // Counted with the ports and the memory already open. A descriptor kept from a refused message
    // would then show as one more.
    const int before = openDescriptors();
    const std::string big(100, 'x');
    // Sending 100 bytes succeeds, because the limit is the receiver's 64-byte buffer and not a
    // property of the port.
    ASSERT_EQ(platform::sendPortMessage(server, big.data(), big.size(), memory, 1000), platform::PortStatus::kOk);
    char buffer[64];
    platform::ReceivedPortMessage got;
    EXPECT_EQ(platform::receivePortMessage(client, buffer, sizeof buffer, got, 1000), platform::PortStatus::kTooLarge);
    EXPECT_EQ(got.descriptor, -1);
    EXPECT_EQ(got.size, 0u);
    EXPECT_EQ(openDescriptors(), before);

    // Two descriptors where one is expected: refused, neither kept.
    int fds[2] = {memory, memory};
    iovec io{const_cast<char*>("two"), 3};
    // The buffer is read through a cmsghdr pointer and so needs its alignment. CMSG_SPACE sizes it
    // with trailing padding, while cmsg_len below takes CMSG_LEN, which leaves that padding out.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof fds)] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    // The result counts only the three bytes of text. They would fit the buffer, so the refusal
    // that follows is due to the descriptors alone.
    ASSERT_EQ(::sendmsg(server, &message, MSG_NOSIGNAL), 3);
    EXPECT_EQ(platform::receivePortMessage(client, buffer, sizeof buffer, got, 1000), platform::PortStatus::kTooLarge);
    EXPECT_EQ(openDescriptors(), before);

    platform::closeSharedMemory(memory);
    platform::closePort(server);
    platform::closePort(client);
    platform::unregisterServicePort("svc", listener);
}

TEST_F(ServicePortsTest, LiveNamesAreKeptAndStaleOnesReplaced)
{
    const int first = platform::registerServicePort("svc");
    ASSERT_GT(first, 2);
    // The first listener is still open, so its name counts as taken.
    EXPECT_EQ(platform::registerServicePort("svc"), -1); // served: not taken over

    // A service that ended without removing its socket: looked up in vain, then replaced.
    platform::closePort(first);
    EXPECT_EQ(platform::lookUpServicePort("svc"), -1);
    const int second = platform::registerServicePort("svc");
    ASSERT_GT(second, 2);
    const int client = platform::lookUpServicePort("svc");
    EXPECT_GT(client, 2);
    platform::closePort(client);
    platform::unregisterServicePort("svc", second);

    // Anything but a socket under the name stays as it is.
    m_dir.write("orvane/file", "x");
    EXPECT_EQ(platform::registerServicePort("file"), -1);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "orvane/file"));
}

TEST(SharedMemory, OnlySealedMemoryOfEnoughBytesIsMapped)
{
    const std::string data(10000, 'q');
    const int memory = platform::createSharedMemory("m", data.data(), data.size());
    ASSERT_GE(memory, 0);
    // With 4096-byte pages, byte 10001 would still fall in the third page, which ends at 12288.
    // The refusal shows that the size is compared in bytes and not in pages.
    EXPECT_EQ(platform::mapSharedMemory(memory, data.size() + 1), nullptr);
    EXPECT_EQ(platform::mapSharedMemory(memory, 0), nullptr);
    const void* part = platform::mapSharedMemory(memory, 5000);
    ASSERT_NE(part, nullptr);
    // The last byte of the mapped part; it lies in the second page when pages have 4096 bytes.
    EXPECT_EQ(static_cast<const char*>(part)[4999], 'q');
    platform::unmapSharedMemory(part, 5000);
    // The seals keep the filler from cutting pages off under a mapper.
    EXPECT_NE(::ftruncate(memory, 10), 0);
    platform::closeSharedMemory(memory);

    // Memory its filler could still shrink, and a plain file, are refused.
    const int unsealed = ::memfd_create("u", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    // 4096 bytes are plenty for the 100 asked for, so size cannot be the reason for the refusal.
    // The same holds for the plain file below.
    ASSERT_EQ(::ftruncate(unsealed, 4096), 0);
    EXPECT_EQ(platform::sharedMemorySize(unsealed), -1);
    EXPECT_EQ(platform::mapSharedMemory(unsealed, 100), nullptr);
    ::close(unsealed);
    TempDir dir;
    const int file = ::open(dir.write("f", std::string(4096, 'f')).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(platform::mapSharedMemory(file, 100), nullptr);
    ::close(file);
    EXPECT_EQ(platform::sharedMemorySize(-1), -1);
}

TEST(ProgramLaunch, StartsExecutablesWithTheEnvironmentAndRefusesOthers)
{
    TempDir dir;
    ScopedEnv marker("LAUNCH_MARK", (dir / "mark").string());
    // The script writes its own path to the file named by LAUNCH_MARK, so one comparison shows
    // that the right program ran and that it received the environment.
    const auto script = dir.write("helper", "#!/bin/sh\necho \"$0\" > \"$LAUNCH_MARK\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const int pid = platform::launchProgram(script.string());
    ASSERT_GT(pid, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // launchProgram returns without waiting for the program. The mark is read once the script has
    // ended, when its line is complete, and five seconds bound the wait.
    while (!platform::launchedProgramHasEnded(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(dir.read("mark"), script.string() + "\n");

    const auto plain = dir.write("plain", "#!/bin/sh\n");
    EXPECT_EQ(platform::launchProgram(plain.string()), -1); // not executable
    EXPECT_EQ(platform::launchProgram((dir / "missing").string()), -1);
    EXPECT_EQ(platform::launchProgram(dir.str()), -1); // a folder
    EXPECT_EQ(platform::launchProgram(""), -1);

    const std::string folder = platform::executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(ServicePortPair, CarriesMessagesBothWaysWithoutAName)
{
    int ports[2] = {-1, -1};
    ASSERT_TRUE(platform::connectedPortPair(ports));
    EXPECT_GT(ports[0], 2);
    EXPECT_GT(ports[1], 2);
    char buffer[8] = {};
    platform::ReceivedPortMessage got;
    // Both messages are sent before either is read, so the receives find them waiting and need no
    // time-out. The different lengths show that each end gets the other's message and not its own.
    ASSERT_EQ(platform::sendPortMessage(ports[0], "ab", 2, -1, 0), platform::PortStatus::kOk);
    ASSERT_EQ(platform::sendPortMessage(ports[1], "cde", 3, -1, 0), platform::PortStatus::kOk);
    ASSERT_EQ(platform::receivePortMessage(ports[1], buffer, sizeof buffer, got, 0), platform::PortStatus::kOk);
    EXPECT_EQ(std::string(buffer, got.size), "ab");
    ASSERT_EQ(platform::receivePortMessage(ports[0], buffer, sizeof buffer, got, 0), platform::PortStatus::kOk);
    EXPECT_EQ(std::string(buffer, got.size), "cde");
    platform::closePort(ports[0]);
    platform::closePort(ports[1]);
}
