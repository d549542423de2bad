#pragma once
// OV::GP::FileManager: the platform library's static facade for file-system work on FileName
// values: standard folders, existence tests, creating, deleting, renaming, copying and moving
// files and folders, alias files (symbolic links), the trash, attributes and sizes.
// No state and no locks; any thread. Every operation reports failure by false (or 0) and never
// throws; the calls block for as long as the file system takes. Names that an operation takes as
// a single item name ("Work", "song.wav") never reach outside their folder, and no move or rename
// replaces an existing item.

#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace OV::GP {

class FileName;
class FileTypeDescr;

struct FileAttributes {
    enum eFlags : std::uint32_t {
        eNoReadAccess = 1,
        eInvisible = 2,
        eNoListAccess = 4,
        eOwnedByUser = 16
    };

    boost::posix_time::ptime creationTime;
    boost::posix_time::ptime modificationTime;
    boost::posix_time::ptime accessTime;
    std::uint32_t sizeInKB = 0;
    std::uint32_t sizeInBytes = 0;
    std::uint32_t flags = 0;
};

class FileManager {
public:
    FileManager() = delete;

    // Standard folders. With makerFolder "Orvane" is appended, then subFolder when non-empty
    // (which may hold ":" for deeper levels); nothing is created except the temporary folder.
    static bool getProgramFilesDir(FileName& dir, bool makerFolder, const char* subFolder);
    static bool getSharedProgramFilesDir(FileName& dir, bool makerFolder);
    static bool getSharedProgramFiles64Dir(FileName& dir, bool makerFolder);
    static bool getCommonDocumentsDir(FileName& dir, bool makerFolder, const char* subFolder);
    static bool getUserHomeDir(FileName& dir);
    static bool getUserDocumentsDir(FileName& dir, bool makerFolder, const char* subFolder);
    static bool getUserMusicDir(FileName& dir);
    static bool getUserPicturesDir(FileName& dir);
    static bool getUserDesktopDir(FileName& dir);
    static bool getUserApplicationDataDir(FileName& dir, bool makerFolder, const char* subFolder);
    static bool getTmpDir(FileName& dir);

    static bool existsFile(const FileName& name);
    // Looks only at the name's volume and folder path (for a file: the file's folder).
    static bool existsDir(const FileName& name);

    // Needs a file name with a type; gives the new file the type's first Finder type code.
    static bool createFile(const FileName& name);
    static bool deleteFile(const FileName& name);
    // Gives the item, in place, the name body + extension of newName.
    static bool renameFileTo(const FileName& name, const FileName& newName);
    // keepExisting: an existing target makes the copy fail; otherwise it is replaced.
    static bool copyFileTo(const FileName& source, const FileName& target, bool keepExisting);
    static bool moveFileTo(const FileName& source, const FileName& target);
    // Creates an alias file "<name> Alias" for a file: in the link folder, or beside the link name.
    static bool createLinkTo(const FileName& target, const FileName& link);
    static bool getFileAttributes(const FileName& name, FileAttributes& attributes);
    // Items inside containers give the size of the item; 0 on failure.
    static std::int64_t getFileSize(const FileName& name);
    static const FileTypeDescr* getType(const FileName& name);

    // createParents: every missing folder of the path is created.
    static bool createDir(const FileName& name, bool createParents);
    // Gives the folder, in place, the last component of newName's folder path.
    static bool renameDirTo(const FileName& dir, const FileName& newName);
    // Within one volume only.
    static bool moveDirTo(const FileName& source, const FileName& target);
    // Only an empty folder is removed.
    static bool removeDir(const FileName& dir);

    // Moves the item into the user's trash under a free name ("Work-2", "song.wav-1.wav");
    // trashedName, when given, receives that name. Only with deleteOnFailure is an item that
    // cannot be trashed deleted instead.
    static bool moveToTrash(const FileName& name, bool deleteOnFailure, FileName* trashedName);
};

} // namespace OV::GP
