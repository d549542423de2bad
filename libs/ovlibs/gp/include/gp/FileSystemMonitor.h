#pragma once
// OV::GP::FilesystemMonitor: watches files and folders and reports changes (items created,
// modified, removed) to a callback in batches. The monitor owns one back end, chosen by type;
// each back end runs its own thread and calls the callback there. Owned by its creator, which
// calls addTarget, removeTarget, start and stop from its own threads (never from the callback).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace OV::GP {

class FilesystemMonitorImpl;

class FilesystemMonitor {
public:
    struct FilesystemEvent {
        enum eKind : std::int32_t {
            eFileCreated = 0,
            eFileModified = 1,
            eFileRemoved = 2,
            eFolderCreated = 3,
            eFolderModified = 4,
            eFolderRemoved = 7,
            eNone = 9, // a notice that yields no event; never reaches the callback
        };

        FilesystemEvent() = default;
        FilesystemEvent(eKind kind, boost::filesystem::path path) : kind(kind), path(std::move(path)) {}
        FilesystemEvent(const FilesystemEvent&) = default;
        FilesystemEvent(FilesystemEvent&&) = default;
        FilesystemEvent& operator=(const FilesystemEvent&) = default;
        FilesystemEvent& operator=(FilesystemEvent&&) = default;
        virtual ~FilesystemEvent() = default;

        eKind kind = eNone;
        boost::filesystem::path path;
    };

    struct Hints {
        bool watchHidden = false;              // false: items whose name begins with "." are not reported
        std::optional<std::int64_t> latency;   // milliseconds; the event stream waits 3 s without it
    };

    enum Type : std::int32_t {
        eTypeEventStream = 1, // whole folder trees, per-item events, batched over the latency
        eTypeKQueue = 2,      // the watched items themselves, each event delivered singly
        eTypeDefault = 4,     // the event stream
    };

    using Callback = std::function<void(std::vector<FilesystemEvent>)>;

    FilesystemMonitor(Callback callback, Hints const& hints);
    virtual ~FilesystemMonitor();
    FilesystemMonitor(const FilesystemMonitor&) = delete;
    FilesystemMonitor& operator=(const FilesystemMonitor&) = delete;

    // Throws std::invalid_argument for a type this platform does not have.
    static std::unique_ptr<FilesystemMonitorImpl> getImpl(Callback callback, Type type, Hints hints);

    // False for a path that does not exist.
    bool addTarget(boost::filesystem::path path) const;
    bool removeTarget(boost::filesystem::path const& path) const;
    bool start() const;
    bool stop() const;

private:
    std::unique_ptr<FilesystemMonitorImpl> m_impl;
};

} // namespace OV::GP
