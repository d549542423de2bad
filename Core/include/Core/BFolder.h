#pragma once
// BFolder: lists the items of a folder one at a time: the entries of an operating-system folder
// (in ascending byte order of their UTF-8 names; aliases, invisible items, bundles and container
// files handled by the search flags) or the entries of a folder inside a monolith container.
// The static members create, delete, prune and duplicate folder trees and list the mounted
// drives.
//
// Threads: a BFolder belongs to one thread. The static operations keep no shared state and may
// run on any thread. The recursive operations never descend through symbolic links, so they
// stay inside the tree they were given.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Core/Monolith/BMonolith.h"
#include "gp/FileName.h"

class BFolder {
public:
    // Results of the searches.
    enum SearchResult : int {
        kSearchOk = 0,
        kSearchRunning = 1,   // a search of that kind is already running
        kSearchNoMore = 2,
        kSearchCannot = 3,    // the folder cannot be searched, or no search runs
    };
    // Results of the folder operations.
    enum OperationResult : int { kOpOk = 0, kOpFailed = 4 };

    // One mounted drive.
    struct DriveInfo {
        enum Type : std::int32_t { kLocal = 1, kOptical = 3, kNetwork = 4 };

        BFileName path;   // the mount point, as a folder path
        std::string name; // the volume's name, UTF-8
        std::int32_t type = kLocal;
        BString device;   // what is mounted there
    };

    // What is known of the current item; for monolith items only the data size.
    struct ItemInformation {
        bool isFolder = false;
        bool isLink = false;
        std::uint16_t finderFlags = 0;
        std::int64_t dataSize = 0;
        std::int64_t modificationSec = 0; // since 1970-01-01 UTC
        std::int32_t modificationNsec = 0;
        std::string entryPath; // the listed entry itself (for an alias: the link, not its target)
    };

    BFolder();
    BFolder(const BFolder&) = delete;
    BFolder& operator=(const BFolder&) = delete;
    ~BFolder();

    // Search.
    int StartSearching(const BFileName& folder, bool foldersOnly, bool resolveAliases, bool containerPaneItems,
                       bool skipFlaggedMonolithFolders, bool includeInvisible);
    int SearchItem();
    int searchItemInMonolith();
    void StopSearching();

    const BFileName& GetItemFullPath() const { return m_itemPath; }
    bool ItemIsFolder() const;
    // An alias's own name when it was resolved, else the item's last segment name.
    BString GetItemName(bool fileSystemForm) const;
    std::string GetItemNameUnicode() const;
    int GetItemFileSize() const;
    // "MM/DD/YYYY hh:mm" in local time; "???" for an item inside a monolith.
    BString FormatItemTimeStamp() const;
    void Get64BitItemTimeStamp(unsigned& high, unsigned& low) const;
    const ItemInformation& GetItemInformation() const { return m_itemInfo; }

    // The first item of folder whose upper-case extension is extension (given in upper case);
    // the empty path when there is none.
    BFileName findfirstInFolder(const BFileName& folder, std::string extension, bool plainFilesOnly);

    // Folder operations.
    static int Create(const BFileName& path, bool invisible);
    // One file, link or empty folder.
    static int Delete(const BFileName& path);
    // Everything inside folder (recursive: also inside its subfolders); the folder stays.
    static int DeleteContent(const BFileName& folder, bool recursive);
    static int DuplicateFolderStructure(BFileName& source, BFileName& destination);
    static void PruneNonSampleFiles(const BFileName& folder);
    static void GetAvailableDrives(std::vector<DriveInfo>& drives);
    static bool IsBundle(const BFileName& path);

private:
    bool MonolithSearchRunning() const { return m_monolithIterator.position >= 0; }
    int StartListing();

    BFileName m_folder;
    BFileName m_itemPath;
    std::string m_itemName;
    bool m_resolveAliases = false;
    std::optional<std::deque<OV::GP::FSRef>> m_listing;
    ItemInformation m_itemInfo;
    bool m_skipFlaggedMonolithFolders = false;
    bool m_includeInvisible = false;
    bool m_foldersOnly = false;
    bool m_containerPaneItems = false;
    BFile m_containerFile;
    BMonolith::MonolithBase::Iterator m_monolithIterator;
};
