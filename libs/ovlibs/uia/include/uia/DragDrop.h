#pragma once
// Drag and drop as the windowing layer's event targets see it: the drag event data, whose format
// queries go to the installed drag-and-drop delegate; the drag request's data with the choice of
// the drop effect; the delegate interface, its no-op default and the static facade. The process
// holds exactly one delegate: NOPDragDropDelegate from static initialisation until the application
// installs the windowing one. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uia/EventData.h"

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

// The program's own drag data (the drag layer derives its formats from it).
class DragDropData {
public:
    virtual ~DragDropData() = default;
};

// A registered clipboard format, and a format number of the program's own drag data.
enum class ClipBoardFormatHandle : std::uint32_t {};
enum class DragDropFormat : std::uint32_t {};
// Called with the effect the drop ended with.
using DragCompletion = std::function<void(std::uint32_t effect)>;

// Data of a drag over or drop on a window; osData is the platform's drag object.
class DragEventData : public EventData {
public:
    explicit DragEventData(void* osData = nullptr) : m_osData(osData) {}
    void* getOSData() const noexcept { return m_osData; }

    bool getFormat(ClipBoardFormat& format) const;
    bool containsFormat(ClipBoardFormatHandle format) const;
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
};

class IDragDropDelegate {
public:
    virtual ~IDragDropDelegate() = default;
    virtual bool getFormat(const DragEventData& data, ClipBoardFormat& format) = 0;
    virtual bool containsFormat(const DragEventData& data, ClipBoardFormatHandle format) = 0;
    virtual DragDropData* getFormat(const DragEventData& data, DragDropFormat format) = 0;
    virtual bool containsFormat(const DragEventData& data, DragDropFormat format) = 0;
    virtual std::vector<std::string> getExternalFileList(const DragEventData& data) = 0;
    virtual std::string getExternalText(const DragEventData& data) = 0;
    virtual DragDropData* getInternalDragDropData(const DragEventData& data) = 0;
    virtual bool isExternalText(const DragEventData& data) = 0;
    virtual bool isExternalFileList(const DragEventData& data) = 0;
    virtual DragDropFormat registerDNDFormat(const std::string& name) = 0;
    virtual bool DoAsyncDragText(std::string text, std::uint32_t allowedEffects, const Picture* image,
                                 DragCompletion done) = 0;
    virtual bool DoAsyncDrag(std::unique_ptr<DragDropData> data, std::uint32_t allowedEffects, WindowBase* source,
                             const Picture* image, DragCompletion done) = 0;
    virtual bool DoAsyncDragWithCallback(std::function<std::unique_ptr<DragDropData>()> produce,
                                         std::uint32_t allowedEffects, WindowBase* source, const Picture* image,
                                         DragCompletion done) = 0;
    virtual void* getOSHandle(const DragEventData& data) = 0;
};

// Answers false, null, empty and starts nothing.
class NOPDragDropDelegate : public IDragDropDelegate {
public:
    bool getFormat(const DragEventData&, ClipBoardFormat&) override { return false; }
    bool containsFormat(const DragEventData&, ClipBoardFormatHandle) override { return false; }
    DragDropData* getFormat(const DragEventData&, DragDropFormat) override { return nullptr; }
    bool containsFormat(const DragEventData&, DragDropFormat) override { return false; }
    std::vector<std::string> getExternalFileList(const DragEventData&) override { return {}; }
    std::string getExternalText(const DragEventData&) override { return {}; }
    DragDropData* getInternalDragDropData(const DragEventData&) override { return nullptr; }
    bool isExternalText(const DragEventData&) override { return false; }
    bool isExternalFileList(const DragEventData&) override { return false; }
    DragDropFormat registerDNDFormat(const std::string&) override { return DragDropFormat{0}; }
    bool DoAsyncDragText(std::string, std::uint32_t, const Picture*, DragCompletion) override { return false; }
    bool DoAsyncDrag(std::unique_ptr<DragDropData>, std::uint32_t, WindowBase*, const Picture*, DragCompletion) override
    {
        return false;
    }
    bool DoAsyncDragWithCallback(std::function<std::unique_ptr<DragDropData>()>, std::uint32_t, WindowBase*,
                                 const Picture*, DragCompletion) override
    {
        return false;
    }
    void* getOSHandle(const DragEventData&) override { return nullptr; }
};

// Installs delegate (null: a fresh no-op delegate) and destroys the previous one.
void setDragDropDelegate(std::unique_ptr<IDragDropDelegate> delegate);
IDragDropDelegate& getDragDropDelegate();
// The windowing delegate; until the drag layer exists, the no-op one.
std::unique_ptr<IDragDropDelegate> makeWindowingDragDropDelegate();

// Static facade over the installed delegate.
class DNDDelegate {
public:
    static std::string getExternalText(const DragEventData& data);
    static bool isExternalText(const DragEventData& data);
    static DragDropFormat registerDNDFormat(const std::string& name);
    static bool doAsyncDragText(std::string text, std::uint32_t allowedEffects, const Picture* image,
                                DragCompletion done);
    static bool doAsyncDrag(std::unique_ptr<DragDropData> data, std::uint32_t allowedEffects, WindowBase* source,
                            const Picture* image, DragCompletion done);
};

} // namespace OV::UIA
