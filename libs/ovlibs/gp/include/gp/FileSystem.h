#pragma once
// ov::filesystem: free functions over boost::filesystem::path and plain strings: the home and
// shared folders, whole-file advisory locks on open files, HFS to POSIX path conversion and
// path <-> UTF-8 text. Any thread; the lock functions are serialised process-wide while they
// pick the descriptor. Locks belong to the open file description, so two descriptors of the
// same file exclude each other even within one process.

#include <cstdio>
#include <string>

#include <boost/filesystem/path.hpp>

namespace ov::filesystem {

// An open file: the descriptor when not negative, else the stream's descriptor.
struct file_handle {
    std::FILE* stream = nullptr;
    int descriptor = -1;

    file_handle() = default;
    explicit file_handle(std::FILE* f) : stream(f) {}
    explicit file_handle(int fd) : descriptor(fd) {}
};

// Throws boost::filesystem::filesystem_error "Home folder cannot be inferred".
boost::filesystem::path home_dir();
// The folder that holds data shared by all users, and the maker's folder in it.
boost::filesystem::path common_documents_dir();
boost::filesystem::path common_documents_ov_dir();

// Exclusive whole-file lock, waiting until granted.
bool lock_file(file_handle const& file);
// Exclusive whole-file lock without waiting; false silently when another holder has it.
bool try_lock_file(file_handle const& file);
bool unlock_file(file_handle const& file);

// A ":" and no "/".
bool is_hfs_path(std::string const& text);
// The HFS path of a folder as a POSIX path; empty when the text is not UTF-8 or not convertible.
std::string hfs_to_posix_path(std::string const& hfsPath);

std::string to_utf8_string(boost::filesystem::path const& path);
boost::filesystem::path from_utf8_string(std::string const& text);

} // namespace ov::filesystem
