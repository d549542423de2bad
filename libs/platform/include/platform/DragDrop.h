#pragma once
// Drag and drop of the graphical session over XDND (GTK). Types are the program's format names, as
// on the clipboard (Pasteboard.h): text ("orvane.unicodetext") travels as UTF-8 under the
// desktop's text targets, file lists ("orvane.filelist") as text/uri-list, one URL per item, and
// any other type as a target of its own name. A drag may come from any client: offers say whether
// it comes from this process, and types that mean something only here (marked process-local at
// the source) are handed to no other client. Only with gui::isAvailable(). Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::gui {

class NativeWindow;

// Drop effects.
namespace DragEffect {
constexpr std::uint32_t kCopy = 1;
constexpr std::uint32_t kMove = 2;
constexpr std::uint32_t kLink = 4;
} // namespace DragEffect

using DragBytes = std::vector<std::uint8_t>;

// One drag over one of our windows, valid during the handler call it is given to.
class DragOffer {
public:
    virtual ~DragOffer() = default;
    // Whether the drag was started by this process.
    virtual bool fromThisProcess() const = 0;
    virtual bool hasType(const std::string& type) const = 0;
    // The items of a type; asks the source and waits for its answer (at most a second) unless it
    // was read before during this drag.
    virtual bool read(const std::string& type, std::vector<DragBytes>& items) = 0;
    // The effects the source allows.
    virtual std::uint32_t allowedEffects() const = 0;
};

// What a window does with the drags over it; `context` is what acceptDrops was given.
class DropHandler {
public:
    virtual ~DropHandler() = default;
    // On entering and on every move (content coordinates): the effect chosen, 0 for none.
    virtual std::uint32_t onDragMotion(void* context, DragOffer& offer, int x, int y, std::uint32_t modifiers) = 0;
    virtual void onDragLeave(void* context, DragOffer& offer) = 0;
    // Whether the drop was taken.
    virtual bool onDrop(void* context, DragOffer& offer, int x, int y, std::uint32_t modifiers) = 0;
};

// Makes the window's content a drop destination; null stops. The handler must outlive it.
void acceptDrops(NativeWindow& window, DropHandler* handler, void* context);

struct DragItems {
    std::string type;
    std::vector<DragBytes> items;
    // Never handed to another client.
    bool processLocal = false;
};

struct DragStart {
    std::vector<DragItems> content;
    std::uint32_t allowedEffects = DragEffect::kCopy;
    // The image under the pointer: 0xAARRGGBB premultiplied pixels; (hotX, hotY) stays under it.
    std::vector<std::uint32_t> image;
    int imageWidth = 0, imageHeight = 0;
    int hotX = 0, hotY = 0;
    // Called once when the drag has ended, with the effect the drop took (0 none).
    std::function<void(std::uint32_t effect)> finished;
};

// Starts a drag from the window whose mouse event is being handled, else from `from` (may be
// null); false when there is no window to start it from or nothing to drag. Returns at once.
bool startDrag(NativeWindow* from, DragStart drag);
bool isDragging() noexcept;

// The items a drop's bytes for a type hold: a uri-list split into its URLs, anything else one item.
std::vector<DragBytes> dropItems(const std::string& type, const std::uint8_t* data, std::size_t size);

} // namespace platform::gui
