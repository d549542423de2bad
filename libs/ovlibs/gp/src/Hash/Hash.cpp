#include "gp/Hash.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace OV::GP::HASH {

namespace {

const EVP_MD* digestFor(eHashType type) noexcept
{
    switch (type) {
    case eMD5: return EVP_md5();
    case eSHA1: return EVP_sha1();
    case eSHA256: return EVP_sha256();
    default: return nullptr;
    }
}

struct ContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

} // namespace

std::vector<std::uint8_t> getHashBinary(const void* data, std::size_t count, eHashType type)
{
    const EVP_MD* md = digestFor(type);
    if (!md) return {};
    if (!data) count = 0;

    std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx) throw std::bad_alloc();
    std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int written = 0;
    // These digests only fail when libcrypto cannot allocate its state.
    if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), data, count) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &written) != 1)
        throw std::bad_alloc();
    digest.resize(written);
    return digest;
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
