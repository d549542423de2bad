#pragma once
// OV::GP::FileName: the platform library's path value. One location (volume, folder, file, or an
// item inside a container file) held as a colon-separated HFS path in UTF-8, kept split into its
// parts, with its file type and the conversions to POSIX paths, file references and URLs.
// A plain value, copied freely; no locking, one thread at a time per instance. Conversions query
// the file system and may block on slow volumes.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "platform/CatalogInfo.h"

namespace OV::GP {

class FileTypeDescr;
class FileTypeGroupDescr;
class Stream;

// An existing file-system item, and what the file system knows about it.
using FSRef = platform::FileRef;
using FSCatalogInfo = platform::CatalogInfo;

class FileName {
public:
    enum eMode : std::int32_t { kEmpty = 0, kFile = 1, kFolder = 2, kVolume = 3 };
    // Whether a folder text given to setPath already begins with its volume.
    enum eWithVolume : std::int32_t { kWithoutVolume = 0, kWithVolume = 1 };
    // Whether a name given to setName already carries its extension.
    enum eWithExtension : std::int32_t { kWithoutExtension = 0, kWithExtension = 1 };

    // Walks the components of a full path, forward from the first or in reverse from the last.
    // An empty current component means the walk is over.
    class DirPartIterator {
    public:
        DirPartIterator(FileName const& name, bool reverse);
        DirPartIterator(std::string const& fullPath, bool reverse);
        void next();
        std::string const& operator*() const { return m_part; }

    private:
        std::string m_part;
        std::string m_full;
        std::int32_t m_pos = 0;
        bool m_reverse = false;
    };

    FileName();
    FileName(std::string const& fullPath);
    FileName(char const* fullPath);
    FileName(FileName const& other);
    FileName(FileName const& other, eMode level);
    FileName(boost::filesystem::path const& posixPath);
    FileName& operator=(FileName const& other);
    ~FileName();

    bool setFull(std::string const& fullPath);
    bool trySetFull(std::string const& fullPath);
    // What getFull() holds after trySetFull(fullPath), without the name's other parts and type:
    // a path without a sub-path is looked up once instead of twice.
    static std::string fullTextOf(std::string fullPath);
    void setPath(std::string const& folderPath, eWithVolume withVolume);
    void setName(std::string const& name, eWithExtension withExtension);
    void setNameBody(std::string const& body);
    void setNameExt(std::string const& ext, bool hasLeadingDot);
    void setExtension(std::string const& ext);
    void setVolume(std::string const& volume);
    bool setType(FileTypeDescr const* type);
    void clear();
    void reset();

    bool empty() const { return m_mode == kEmpty; }
    std::string const& getFull() const { return m_full; }
    std::string const& getVolume() const { return m_volume; }
    std::string const& getPath() const { return m_path; }
    std::string const& getNameBody() const { return m_nameBody; }
    std::string getNameExt(bool withDot) const;
    std::string const& getSubpath() const { return m_subpath; }
    FileTypeDescr const* getType() const { return m_type; }
    eMode getMode() const { return m_mode; }
    FileName const* getAliasOrigin() const { return m_aliasOrigin.get(); }
    bool isRelative() const { return m_relative; }
    bool isPackage() const { return m_package; }

    bool getParent(FileName& parent) const;
    DirPartIterator lastDirPart() const;
    bool operator==(FileName const& other) const;
    bool operator!=(FileName const& other) const { return !(*this == other); }
    static bool isCaseSensitive() { return false; }
    // The separator of the colon paths this class keeps; text cropping splits names at its
    // first character.
    static constexpr char DIR_SEPARATOR[] = ":";

    std::string getPosixPath(bool fileSystemRepresentation) const;
    // allowFileRef: an existing item yields its real path (aliases resolved);
    // fileSystemRepresentation: names in the form the file system stores them.
    std::string getSystemPath(bool allowFileRef, bool fileSystemRepresentation) const;
    boost::filesystem::path getFilesystemPath() const;

    bool getFSRef(FSRef& ref, bool resolveAlias, unsigned char* isFolder = nullptr) const;
    bool initFromFSRef(FSRef const& ref, FSCatalogInfo const* info, bool resolveAlias);
    bool setFullFromFSRef(FSRef const& ref, FSCatalogInfo const* info, bool resolveAlias);
    static bool getFullFromFSRef(FSRef const& ref, std::string& fullPath);

    static std::string POSIX2HFSPath(std::string const& posixPath);
    static std::string POSIX2HFSPath(unsigned char const* posixPath);
    static void normalize(std::string& text, eMode mode);
    static void stripSubpath(std::string& text, std::string& subpath);

    bool init(bool lenient);

    void read(Stream& stream);
    void write(Stream& stream) const;

private:
    void assignFrom(FileName const& other);
    void rebuild(std::string const& fullPath);

    std::string m_full;
    std::string m_volume;
    std::string m_path;
    std::string m_nameBody;
    std::string m_ext;
    std::string m_subpath;
    FileTypeDescr const* m_type = nullptr;
    eMode m_mode = kEmpty;
    std::unique_ptr<FileName> m_aliasOrigin;
    bool m_relative = false;
    bool m_package = false;
};

namespace DETAIL {

template <typename Group, bool Flag, typename Name>
class FileNameHasType;

// Filters file names by file-type group. Holds the group, does not own it.
template <>
class FileNameHasType<FileTypeGroupDescr const*, true, FileName> {
public:
    explicit FileNameHasType(FileTypeGroupDescr const* group) : m_group(group) {}
    bool operator()(FileName const& name) const;

private:
    FileTypeGroupDescr const* m_group;
};

} // namespace DETAIL

} // namespace OV::GP
