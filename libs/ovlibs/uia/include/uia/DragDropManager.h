#pragma once
// DragDropManager: the drags of the desktop (XDND), for windows on screen. As a source it starts
// a drag of a clipboard format or of in-process drag data, with an image, the allowed effects, an
// optional receiver of the drag-ended event (1304) and a completion function. As a destination
// it asks the window under the pointer (1300), remembers the target the window chose and its
// effect, delivers the drop (1301) and tells the targets when the drag leaves them (1303);
// observers added by the requests get the same events as observer events. In-process drag data
// is taken only from a drag this process started, and only over the window it started from.
// Format names map to stable ids. Main thread.
//
// The windowing drag-and-drop delegate (makeWindowingDragDropDelegate) answers the toolkit's
// queries from the drag under the pointer and starts its drags here when a display is open; it
// keeps the process-local drags of ProcessDragDrop.h for runs without one.

#include <cstdint>
#include <memory>
#include <string>

#include "uia/DragDrop.h"

namespace OV::UIA {

class WindowBase;

// The drag-ended event's data: the effect the drop took (0 none).
class DragDropFinishedEventData : public DragEventData {
public:
    using DragEventData::DragEventData;
    std::uint32_t m_dropResult = DropEffect::kNone;
};

class DragDropManager {
public:
    DragDropManager() = delete;

    static bool DoDragAsync(const ClipBoardFormat& format, std::uint32_t allowedEffects,
                            std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done);
    static bool DoDragAsyncWithCallback(EventTarget* resultReceiver, const ClipBoardFormat& format,
                                        std::uint32_t allowedEffects,
                                        std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done);
    static bool DoDragAsync(std::shared_ptr<DragDropData> data, std::uint32_t allowedEffects, WindowBase* source,
                            std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done);
    static bool DoDragAsyncWithCallback(EventTarget* resultReceiver, std::shared_ptr<DragDropData> data,
                                        std::uint32_t allowedEffects, WindowBase* source,
                                        std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done);

    // The destination side, as the windows on screen report the drag.
    static bool handleDragRequestEvent(WindowBase* targetWindow, DragDropRequestEventData& data,
                                       EventTarget* windowTarget);
    static bool handleDragReceiveEvent(DragDropReceiveEventData& data);
    static bool handleDragLeavedEvent(DragEventData& data);
    static bool handleDragFinishedEvent(std::uint32_t dropResult);

    // The application signature plus 1, 2, 3 ... in the order names are first seen.
    static std::uint32_t registerFormat(const std::string& name);
    // Forgets the target (as current target, observer and result receiver): it is going away.
    static void checkInvalidateCurrentDragTarget(EventTarget* target);
    static void setDragInProgress(bool inProgress);
    static bool isDragInProgress() noexcept;
    static EventTarget* getCurrentDragTarget() noexcept;

    // The image of drags without one: a 16 x 8 white frame without its corners.
    static void makeDefaultDragImage(Picture& picture);
    // The in-process data of the drag this process runs, null when none.
    static DragDropData* getInternalData() noexcept;
};

namespace DETAIL {
// Makes the window on screen a drop destination (its window's events go through the manager).
void acceptScreenDrops(WindowBase& window);
} // namespace DETAIL

} // namespace OV::UIA
