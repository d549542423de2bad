#pragma once
// Drag and drop as the windowing layer's event targets see it: the drag event data, whose format
// queries go to the installed drag-and-drop delegate; the drag request's data with the choice of
// the drop effect; the delegate interface, its no-op default and the static facade. The process
// holds exactly one delegate: NOPDragDropDelegate from static initialisation until the application
// installs the windowing one. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gp/Region.h"
#include "uia/EventData.h"
#include "uia/Picture.h"

namespace OV::UIA {

class ClipBoardFormat;
class EventTarget;
class Picture;
class WindowBase;

// Drop effects.
namespace DropEffect {
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kCopy = 1;
constexpr std::uint32_t kMove = 2;
constexpr std::uint32_t kLink = 4;
// Set in the drop-effect word once an observer was added.
constexpr std::uint32_t kObserverAdded = 0x80000000u;
} // namespace DropEffect

// A clipboard format's type (uia/ClipBoard.h), and a format number of the program's own drag data.
class ClipBoardFormatHandle;
enum class DragDropFormat : std::uint32_t {};
// Called with the effect the drop ended with.
using DragCompletion = std::function<void(std::uint32_t effect)>;

// The program's own drag data: a subclass sets its registered format; drags hold it shared.
class DragDropData {
public:
    DragDropData() = default;
    explicit DragDropData(DragDropFormat format) noexcept : m_format(format) {}
    virtual ~DragDropData() = default;
    DragDropFormat getFormat() const noexcept { return m_format; }

protected:
    DragDropFormat m_format{0};
};

namespace DragDropSupport {
// Drop-effect bits (DropEffect:: above).
using DropEffect = std::uint32_t;
// The picture shown under the pointer; hotSpot is the picture point that stays under it.
struct DragImage {
    Picture picture;
    GP::Point hotSpot;
    std::uint32_t value = 0;
};
} // namespace DragDropSupport

// Data of a drag over or drop on a window. It begins with the pointer position (window
// coordinates) and the modifier keys, as mouse data does, so the toolkit's hit testing reads it
// the same way; osData is the drag layer's own drag object.
class DragEventData : public MouseEventData {
public:
    explicit DragEventData(void* osData = nullptr) : m_osData(osData) {}
    void* getOSData() const noexcept { return m_osData; }

    bool getFormat(ClipBoardFormat& format) const;
    bool containsFormat(const ClipBoardFormatHandle& format) const;
    DragDropData* getFormat(DragDropFormat format) const;
    bool containsFormat(DragDropFormat format) const { return getFormat(format) != nullptr; }

private:
    void* m_osData;
};

class DragDropRequestEventData : public DragEventData {
public:
    using DragEventData::DragEventData;

    // Chooses the effect among requested AND allowed: none when nothing is common (the target is
    // then not recorded), the one effect when one bit is common, else link with Command and
    // Option held, copy with Option, move, copy, in that order of preference.
    void setDropEffect(EventTarget* target, std::uint32_t requested);
    // Adds the target once and marks the drop-effect word.
    void addObserver(EventTarget* target);

    std::uint32_t m_modifierKeys = 0;
    std::uint32_t m_dropEffect = DropEffect::kNone;
    std::uint32_t m_allowedEffects = 0;
    std::vector<EventTarget*> m_observers;
    EventTarget* m_target = nullptr;
    // Where the target shows its drop feedback (window coordinates); the target may fill it in.
    GP::Rect m_targetRect;
};

// The drop (1301): the position is where the drop happened.
class DragDropReceiveEventData : public DragEventData {
public:
    using DragEventData::DragEventData;
    std::uint32_t m_dropEffect = DropEffect::kNone;
};

class IDragDropDelegate {
public:
    virtual ~IDragDropDelegate() = default;
    virtual bool getFormat(const DragEventData& data, ClipBoardFormat& format) = 0;
    virtual bool containsFormat(const DragEventData& data, const ClipBoardFormatHandle& format) = 0;
    virtual DragDropData* getFormat(const DragEventData& data, DragDropFormat format) = 0;
    virtual bool containsFormat(const DragEventData& data, DragDropFormat format) = 0;
    virtual std::vector<std::string> getExternalFileList(const DragEventData& data) = 0;
    virtual std::optional<std::string> getExternalText(const DragEventData& data) = 0;
    virtual DragDropData* getInternalDragDropData(const DragEventData& data) = 0;
    virtual bool isExternalText(const DragEventData& data) = 0;
    virtual bool isExternalFileList(const DragEventData& data) = 0;
    virtual DragDropFormat registerDNDFormat(const std::string& name) = 0;
    virtual bool DoAsyncDragText(std::string text, std::uint32_t allowedEffects,
                                 std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) = 0;
    virtual bool DoAsyncDrag(std::shared_ptr<DragDropData> data, std::uint32_t allowedEffects, WindowBase* source,
                             std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) = 0;
    virtual bool DoAsyncDragWithCallback(std::function<std::shared_ptr<DragDropData>()> produce,
                                         std::uint32_t allowedEffects, WindowBase* source,
                                         std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) = 0;
    virtual void* getOSHandle(const DragEventData& data) = 0;
    // The target is being destroyed: a drag in progress must not send it anything more.
    virtual void targetGone(EventTarget*) {}
};

// Answers false, null, empty and starts nothing.
class NOPDragDropDelegate : public IDragDropDelegate {
public:
    bool getFormat(const DragEventData&, ClipBoardFormat&) override { return false; }
    bool containsFormat(const DragEventData&, const ClipBoardFormatHandle&) override { return false; }
    DragDropData* getFormat(const DragEventData&, DragDropFormat) override { return nullptr; }
    bool containsFormat(const DragEventData&, DragDropFormat) override { return false; }
    std::vector<std::string> getExternalFileList(const DragEventData&) override { return {}; }
    std::optional<std::string> getExternalText(const DragEventData&) override { return std::nullopt; }
    DragDropData* getInternalDragDropData(const DragEventData&) override { return nullptr; }
    bool isExternalText(const DragEventData&) override { return false; }
    bool isExternalFileList(const DragEventData&) override { return false; }
    DragDropFormat registerDNDFormat(const std::string&) override { return DragDropFormat{0}; }
    bool DoAsyncDragText(std::string, std::uint32_t, std::shared_ptr<DragDropSupport::DragImage>,
                         DragCompletion) override
    {
        return false;
    }
    bool DoAsyncDrag(std::shared_ptr<DragDropData>, std::uint32_t, WindowBase*,
                     std::shared_ptr<DragDropSupport::DragImage>, DragCompletion) override
    {
        return false;
    }
    bool DoAsyncDragWithCallback(std::function<std::shared_ptr<DragDropData>()>, std::uint32_t, WindowBase*,
                                 std::shared_ptr<DragDropSupport::DragImage>, DragCompletion) override
    {
        return false;
    }
    void* getOSHandle(const DragEventData&) override { return nullptr; }
};

// Installs delegate (null: a fresh no-op delegate) and destroys the previous one.
void setDragDropDelegate(std::unique_ptr<IDragDropDelegate> delegate);
IDragDropDelegate& getDragDropDelegate();
// The windowing delegate: drags of the desktop with a display (DragDropManager.h), process-local
// ones (ProcessDragDrop.h) without.
std::unique_ptr<IDragDropDelegate> makeWindowingDragDropDelegate();

// Static facade over the installed delegate.
// The drags return at once; `done` (may be empty) runs when the drag has ended.
class DNDDelegate {
public:
    static std::optional<std::string> getExternalText(const DragEventData& data);
    static bool isExternalText(const DragEventData& data);
    // The same name always gives the same handle; 0 without a drag layer.
    static DragDropFormat registerDNDFormat(const std::string& name);
    static bool doAsyncDragText(const std::string& text, DragDropSupport::DropEffect allowedEffects,
                                std::shared_ptr<DragDropSupport::DragImage> image, std::function<void()> done);
    static bool doAsyncDrag(std::shared_ptr<DragDropData> data, DragDropSupport::DropEffect allowedEffects,
                            WindowBase* source, std::shared_ptr<DragDropSupport::DragImage> image,
                            std::function<void()> done);
};

} // namespace OV::UIA
