#include "gp/Hash.h"

#include <memory>
#include <new>

#include <openssl/evp.h>

namespace OV::GP::HASH {

namespace {

// Fetched once for the process: EVP_md5() and friends make libcrypto look the provider's digest up
// again on every initialisation. EVP_MD objects are safe to share between threads.
struct Digests {
    const EVP_MD* md5;
    const EVP_MD* sha1;
    const EVP_MD* sha256;
};

const EVP_MD* fetchOr(const char* name, const EVP_MD* fallback) noexcept
{
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    return md ? md : fallback;
}

const Digests& digests() noexcept
{
    // Kept for the life of the process; libcrypto's own exit clean-up runs after our last use.
    static const Digests d{fetchOr("MD5", EVP_md5()), fetchOr("SHA1", EVP_sha1()), fetchOr("SHA256", EVP_sha256())};
    return d;
}

const EVP_MD* digestFor(eHashType type) noexcept
{
    switch (type) {
    case eMD5: return digests().md5;
    case eSHA1: return digests().sha1;
    case eSHA256: return digests().sha256;
    default: return nullptr;
    }
}

struct ContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

// One context per thread, reused: a fresh context per call allocated and freed libcrypto's state
// and cost four times the digest itself on short inputs.
EVP_MD_CTX* threadContext()
{
    thread_local std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx) {
        ctx.reset(EVP_MD_CTX_new());
        if (!ctx) throw std::bad_alloc();
    }
    return ctx.get();
}

} // namespace

std::vector<std::uint8_t> getHashBinary(const void* data, std::size_t count, eHashType type)
{
    const EVP_MD* md = digestFor(type);
    if (!md) return {};
    if (!data) count = 0;

    EVP_MD_CTX* ctx = threadContext();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int written = 0;
    // These digests only fail when libcrypto cannot allocate its state.
    if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, data, count) != 1 ||
        EVP_DigestFinal_ex(ctx, digest, &written) != 1)
        throw std::bad_alloc();
    return std::vector<std::uint8_t>(digest, digest + written);
}

std::string getHash(const void* data, std::size_t count, eHashType type)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::vector<std::uint8_t> raw = getHashBinary(data, count, type);
    std::string text;
    text.reserve(raw.size() * 2);
    for (const std::uint8_t b : raw) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::string getHash(const std::string& text, eHashType type) { return getHash(text.data(), text.size(), type); }

} // namespace OV::GP::HASH
