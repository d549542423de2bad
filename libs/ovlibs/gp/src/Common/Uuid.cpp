#include "gp/Uuid.h"

#include <atomic>
#include <limits>
#include <stdexcept>

#include <boost/random/random_device.hpp>
#include <boost/random/taus88.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "gp/StringUtil.h"

namespace ov::commons {

namespace {

constexpr const char* kParseError = "input string cannot be interpreted as UUID (must contain exactly 32 hex digits)";
constexpr const char* kRandomDevice = "/dev/urandom";

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void markVersion4(UuidBytes& b) noexcept
{
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
}

void fillFrom(boost::random::random_device& device, UuidBytes& b)
{
    for (std::size_t i = 0; i < b.size(); i += 4) {
        const std::uint32_t v = device();
        for (std::size_t k = 0; k < 4; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}

std::string format(const UuidBytes& b)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        s.push_back(kDigits[b[i] >> 4]);
        s.push_back(kDigits[b[i] & 0x0F]);
        if (i == 3 || i == 5 || i == 7 || i == 9) s.push_back('-');
    }
    return s;
}

// Shared by every thread; `inUse` admits one user at a time and is only ever tried.
struct FastState {
    std::atomic<bool> inUse{false};
    boost::random::taus88 engine;
    boost::random::uniform_int_distribution<std::uint64_t> dist{0, std::numeric_limits<std::uint64_t>::max()};

    // taus88's seeding raises the three components to their minimum values itself.
    FastState() : engine(static_cast<std::uint32_t>(boost::random::random_device(kRandomDevice)())) {}
};

FastState& fastState()
{
    // A seeding failure throws out of the initialisation, which is then retried on the next call.
    static FastState g_state;
    return g_state;
}

void storeLittleEndian(std::uint64_t v, std::uint8_t* out) noexcept
{
    for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

} // namespace

bool operator==(const UPID& a, const UPID& b) noexcept { return a.data == b.data; }
bool operator!=(const UPID& a, const UPID& b) noexcept { return !(a == b); }
bool operator<(const UPID& a, const UPID& b) noexcept { return a.data < b.data; }

UuidBytes toUuid(OV::GP::CharSequence<char> text)
{
    UuidBytes bytes{};
    std::size_t digits = 0;
    for (char c : text.view()) {
        const int v = hexValue(c);
        if (v < 0) continue;
        if (digits >= 32) throw std::invalid_argument(kParseError);
        bytes[digits / 2] = static_cast<std::uint8_t>(digits % 2 == 0 ? v << 4 : bytes[digits / 2] | v);
        ++digits;
    }
    if (digits != 32) throw std::invalid_argument(kParseError);
    return bytes;
}

UPID toUPID(OV::GP::CharSequence<char> text) { return UPID{toUuid(text)}; }
UPID toUPID(const std::string& text) { return toUPID(OV::GP::CharSequence<char>(text)); }
UPID toUPID(const char* text) { return toUPID(OV::GP::CharSequence<char>(text)); }

std::string toString(const UPID& id) { return format(id.data); }

UPID randomUPID()
{
    thread_local boost::random::random_device device(kRandomDevice);
    UPID id;
    fillFrom(device, id.data);
    markVersion4(id.data);
    return id;
}

UPID fastRandomUuid()
{
    FastState& state = fastState();
    if (state.inUse.exchange(true, std::memory_order_acquire)) return randomUPID();

    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false, std::memory_order_release); }
    } release{state.inUse};

    const std::uint64_t first = state.dist(state.engine);
    const std::uint64_t second = state.dist(state.engine);
    UPID id;
    storeLittleEndian(first, id.data.data());
    storeLittleEndian(second, id.data.data() + 8);
    markVersion4(id.data);
    return id;
}

} // namespace ov::commons

namespace OV::GP {

UUID::UUID(const std::string& text) { createFromString(text); }

void UUID::createFromString(const std::string& text) { m_bytes = ov::commons::toUuid(text); }

void UUID::generateRandom()
{
    boost::random::random_device device(ov::commons::kRandomDevice);
    ov::commons::UuidBytes bytes;
    ov::commons::fillFrom(device, bytes);
    ov::commons::markVersion4(bytes);
    m_bytes = bytes;
}

std::string UUID::toString() const { return StringUtil::fromAscii(ov::commons::format(m_bytes)); }

} // namespace OV::GP
