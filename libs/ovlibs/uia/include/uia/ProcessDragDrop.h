#pragma once
// ProcessDragDropDelegate: drags that run inside the process, for the headless windowing and for
// tests. A drag started through the facade stays in progress until whoever plays the pointer (the
// headless window layer or a test) moves it over windows with dragOver and ends it with drop or
// cancel; the events go to the window under the pointer, which routes them down to its forms and
// controls: 1300 on every move, 1303 to a window the pointer left, 1301 on the drop when the
// last request chose an effect, and 1304 at the end to the window under the pointer and every
// observer the requests added. Text drags, from our own fields or offered by offerExternalText as
// another program would, count as outside text (the pasteboard carries them as such). One drag at
// a time; a new one ends the previous as cancelled. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uia/DragDrop.h"

namespace OV::UIA {

class ProcessDragDropDelegate : public IDragDropDelegate {
public:
    ProcessDragDropDelegate();
    ~ProcessDragDropDelegate() override;

    // The installed delegate when it is a process-local one, else null.
    static ProcessDragDropDelegate* current();

    bool getFormat(const DragEventData& data, ClipBoardFormat& format) override;
    bool containsFormat(const DragEventData& data, const ClipBoardFormatHandle& format) override;
    DragDropData* getFormat(const DragEventData& data, DragDropFormat format) override;
    bool containsFormat(const DragEventData& data, DragDropFormat format) override;
    std::vector<std::string> getExternalFileList(const DragEventData& data) override;
    std::optional<std::string> getExternalText(const DragEventData& data) override;
    DragDropData* getInternalDragDropData(const DragEventData& data) override;
    bool isExternalText(const DragEventData& data) override;
    bool isExternalFileList(const DragEventData& data) override;
    DragDropFormat registerDNDFormat(const std::string& name) override;
    bool DoAsyncDragText(std::string text, std::uint32_t allowedEffects,
                         std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) override;
    bool DoAsyncDrag(std::shared_ptr<DragDropData> data, std::uint32_t allowedEffects, WindowBase* source,
                     std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) override;
    bool DoAsyncDragWithCallback(std::function<std::shared_ptr<DragDropData>()> produce,
                                 std::uint32_t allowedEffects, WindowBase* source,
                                 std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) override;
    void* getOSHandle(const DragEventData& data) override;
    void targetGone(EventTarget* target) override;

    // Offers a text as a drag from another program would; false while a drag is in progress.
    bool offerExternalText(std::string text, std::uint32_t allowedEffects = DropEffect::kCopy);

    bool isDragging() const noexcept { return m_session != nullptr; }
    // Moves the pointer over window (null: over no window of ours) at position (window
    // coordinates); returns the effect the target chose (0 none). Nothing without a drag.
    std::uint32_t dragOver(EventTarget* window, GP::Point position, std::uint32_t modifiers = 0);
    // Drops where the pointer is; returns the effect the drag ended with (0 when refused).
    std::uint32_t drop();
    // Ends the drag without a drop.
    void cancel();

    // What the drag in progress carries (null / empty without one).
    const DragDropData* draggedData() const noexcept;
    std::optional<std::string> draggedText() const;
    const DragDropSupport::DragImage* draggedImage() const noexcept;
    WindowBase* dragSource() const noexcept;
    std::uint32_t allowedEffects() const noexcept;
    // The target rectangle the last request's target filled in.
    GP::Rect lastTargetRect() const noexcept;

private:
    struct Session;
    Session* sessionFor(const DragEventData& data) const noexcept;
    bool begin(std::unique_ptr<Session> session);
    void finish(std::uint32_t effect);
    void send(EventTarget* target, std::uint32_t eventId, DragEventData& data);

    std::map<std::string, std::uint32_t> m_formats;
    std::unique_ptr<Session> m_session;
    // The drag whose 1304 events are being sent.
    Session* m_finishing = nullptr;
};

} // namespace OV::UIA
