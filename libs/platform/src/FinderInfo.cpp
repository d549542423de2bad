/*
 * Keeps two 32-bit codes per file in extended attributes, each as four bytes with the highest
 * first, so the stored form does not depend on the host's byte order. Zero stands for "no code"
 * both ways: an attribute that cannot be read as four bytes gives 0, and writing 0 removes it.
 * Both public functions first check that the path exists, and they work on a symbolic link itself,
 * not on its target.
 */
#include "platform/FinderInfo.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform {

namespace {

constexpr const char* kTypeAttribute = "user.orvane.type";
constexpr const char* kCreatorAttribute = "user.orvane.creator";

std::uint32_t readCode(const std::string& path, const char* attribute)
{
    unsigned char code[4];
    ssize_t n = lgetxattr(path.c_str(), attribute, code, sizeof code);
    // A longer attribute makes the call fail with ERANGE and a shorter one gives a smaller count;
    // both read as 0.
    if (n != static_cast<ssize_t>(sizeof code))
        return 0;
    return std::uint32_t(code[0]) << 24 | std::uint32_t(code[1]) << 16 | std::uint32_t(code[2]) << 8 | code[3];
}

bool writeCode(const std::string& path, const char* attribute, std::uint32_t value)
{
    if (value == 0) {
        // Removing an attribute that is not there is no failure.
        return lremovexattr(path.c_str(), attribute) == 0 || errno == ENODATA;
    }
    const unsigned char code[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                   static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return lsetxattr(path.c_str(), attribute, code, sizeof code, 0) == 0;
}

} // namespace

bool readFinderCodes(const std::string& posixPath, FinderCodes& codes)
{
    struct stat st {};
    if (posixPath.empty() || lstat(posixPath.c_str(), &st) != 0)
        return false;
    codes.fileType = readCode(posixPath, kTypeAttribute);
    codes.creator = readCode(posixPath, kCreatorAttribute);
    return true;
}

bool writeFinderCodes(const std::string& posixPath, const FinderCodes& codes)
{
    struct stat st {};
    if (posixPath.empty() || lstat(posixPath.c_str(), &st) != 0)
        return false;
    // Both writes run before their results are combined, so a failed type does not keep the
    // creator from being stored.
    bool typeWritten = writeCode(posixPath, kTypeAttribute, codes.fileType);
    bool creatorWritten = writeCode(posixPath, kCreatorAttribute, codes.creator);
    return typeWritten && creatorWritten;
}

} // namespace platform
