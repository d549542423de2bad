/*
 * Connects GTK drag and drop to the platform's handlers, for both the receiving and the sending
 * side. A Destination hangs on a window's content widget and turns GTK signals into handler calls,
 * passing an Offer that reads the dragged data on demand. Such a read runs a nested main loop, so
 * further signals can arrive while a handler is still on the stack; the busy flag and the pending
 * drop keep them in order. On the sending side a single Source lives from startDrag until the
 * drag's end signal, which reports the chosen effect.
 */
#include "platform/DragDrop.h"

#include "platform/NativeWindow.h"
#include "platform/Pasteboard.h"
#include "platform/Screens.h"

#include <gtk/gtk.h>

#include <cstring>
#include <map>

namespace platform::gui {

namespace {

constexpr const char* kUriListTarget = "text/uri-list";
// How long a drop waits for the source to hand over its data.
constexpr guint kReadTimeoutMs = 1000;

GdkDragAction actionsOf(std::uint32_t effects)
{
    // Collected in an int because OR-ing enum values in C++ gives an int; the cast at the end
    // turns it back.
    int actions = 0;
    if ((effects & DragEffect::kCopy) != 0)
        actions |= GDK_ACTION_COPY;
    if ((effects & DragEffect::kMove) != 0)
        actions |= GDK_ACTION_MOVE;
    if ((effects & DragEffect::kLink) != 0)
        actions |= GDK_ACTION_LINK;
    return GdkDragAction(actions);
}

std::uint32_t effectsOf(GdkDragAction actions)
{
    std::uint32_t effects = 0;
    if ((actions & GDK_ACTION_COPY) != 0)
        effects |= DragEffect::kCopy;
    if ((actions & GDK_ACTION_MOVE) != 0)
        effects |= DragEffect::kMove;
    if ((actions & GDK_ACTION_LINK) != 0)
        effects |= DragEffect::kLink;
    return effects;
}

// The one action of a chosen effect (0 for none).
GdkDragAction actionOf(std::uint32_t effect)
{
    switch (effect) {
    case DragEffect::kCopy: return GDK_ACTION_COPY;
    case DragEffect::kMove: return GDK_ACTION_MOVE;
    case DragEffect::kLink: return GDK_ACTION_LINK;
    default: return GdkDragAction(0);
    }
}

bool offers(GdkDragContext* context, GdkAtom target)
{
    // The list belongs to the context and must not be freed.
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == target)
            return true;
    return false;
}

// The target a type is read from; GDK_NONE when the drag offers none for it.
GdkAtom targetFor(GdkDragContext* context, const std::string& type)
{
    if (type == Pasteboard::kText) {
        // Tried in order of preference, the two UTF-8 targets first, so the other text forms are
        // used only when the source has neither.
        for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"}) {
            const GdkAtom atom = gdk_atom_intern_static_string(name);
            if (offers(context, atom))
                return atom;
        }
        return GDK_NONE;
    }
    // The name may live in a caller's string, so it is interned with a copy, not with the static
    // variant used above.
    const GdkAtom atom = gdk_atom_intern(type == Pasteboard::kFileList ? kUriListTarget : type.c_str(), FALSE);
    return offers(context, atom) ? atom : GDK_NONE;
}

// Offer and Destination refer to each other, so Offer::read is defined after both.
struct Destination;

// What a handler sees of one drag. It holds a reference on the GDK context, so the context stays
// valid as long as the offer does.
class Offer final : public DragOffer {
public:
    Offer(Destination& destination, GdkDragContext* context) : m_destination(destination), m_context(context)
    {
        g_object_ref(m_context);
    }
    ~Offer() override { g_object_unref(m_context); }

    bool fromThisProcess() const override { return gtk_drag_get_source_widget(m_context) != nullptr; }
    bool hasType(const std::string& type) const override { return targetFor(m_context, type) != GDK_NONE; }
    bool read(const std::string& type, std::vector<DragBytes>& items) override;
    std::uint32_t allowedEffects() const override { return effectsOf(gdk_drag_context_get_actions(m_context)); }

    GdkDragContext* context() const noexcept { return m_context; }
    // Time of the latest motion or drop, set before the handler is called because read passes it
    // on with the data request.
    guint32 time = 0;

private:
    Destination& m_destination;
    GdkDragContext* m_context;
    // Results of successful reads by type, so asking again costs no second request. Failed reads
    // are not kept and are tried anew.
    std::map<std::string, std::vector<DragBytes>> m_read;
};

// A window's content as a drop destination.
struct Destination {
    GtkWidget* widget = nullptr;
    DropHandler* handler = nullptr;
    void* context = nullptr;
    std::unique_ptr<Offer> offer;
    // Id of the queued idle callback, 0 when no leave is waiting.
    guint leaveSource = 0;
    // A read in progress: the nested loop runs until the data arrive.
    GMainLoop* readLoop = nullptr;
    GdkAtom readTarget = GDK_NONE;
    GtkSelectionData* readData = nullptr;
    guint readTimer = 0;
    // True while onDragMotion or onDrop runs. Signals that come in through a nested read loop
    // check it, so neither of these two is entered a second time.
    bool busy = false;
    std::uint32_t lastEffect = 0;
    // A drop that came while a handler was reading.
    bool dropPending = false;
    int dropX = 0, dropY = 0;
    guint32 dropTime = 0;

    Offer& offerFor(GdkDragContext* ctx)
    {
        // One offer serves a whole drag, which keeps its cache across motions. A different context
        // means a new drag, so the handler first gets the leave for the old one.
        if (offer == nullptr || offer->context() != ctx) {
            if (offer != nullptr)
                leaveNow();
            offer = std::make_unique<Offer>(*this, ctx);
        }
        return *offer;
    }

    void cancelLeave()
    {
        if (leaveSource != 0)
            g_source_remove(leaveSource);
        leaveSource = 0;
    }

    void leaveNow()
    {
        cancelLeave();
        // Moved out first, so the destination has no offer while the handler runs, yet the
        // handler's reference stays valid until this function returns.
        std::unique_ptr<Offer> gone = std::move(offer);
        if (gone != nullptr && handler != nullptr)
            handler->onDragLeave(context, *gone);
        lastEffect = 0;
    }

    void drop(int x, int y, guint32 time)
    {
        // There must be an offer: onDrop makes one beforehand and finishPendingDrop checks for it.
        Offer& current = *offer;
        current.time = time;
        busy = true;
        const bool taken = handler != nullptr && handler->onDrop(context, current, x, y, modifiersNow());
        busy = false;
        // Finishing comes after the handler, which may still read data until then. FALSE means the
        // source is not asked to delete its data, even for a move.
        gtk_drag_finish(current.context(), taken, FALSE, time);
        offer.reset();
        lastEffect = 0;
    }

    void finishPendingDrop()
    {
        if (!dropPending)
            return;
        dropPending = false;
        if (offer != nullptr)
            drop(dropX, dropY, dropTime);
    }

    static gboolean onMotion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self)
    {
        auto* d = static_cast<Destination*>(self);
        d->cancelLeave();
        if (d->busy) {
            // A handler is waiting for data: the answer stays what it was.
            gdk_drag_status(ctx, actionOf(d->lastEffect), time);
            return TRUE;
        }
        Offer& current = d->offerFor(ctx);
        current.time = time;
        d->busy = true;
        const std::uint32_t effect =
            d->handler != nullptr ? d->handler->onDragMotion(d->context, current, x, y, modifiersNow()) : 0;
        d->busy = false;
        d->lastEffect = effect;
        // acceptDrops sets no GTK default behaviour, so the answer to each motion has to be sent
        // from here.
        gdk_drag_status(ctx, actionOf(effect), time);
        // A drop may have come in while the handler above was reading. It is handled now that busy
        // is clear, with the position and time stored by onDrop.
        d->finishPendingDrop();
        return TRUE;
    }

    static gboolean leaveLater(gpointer self)
    {
        auto* d = static_cast<Destination*>(self);
        // A handler still reading: the leave waits for it.
        if (d->busy)
            return G_SOURCE_CONTINUE;
        // Cleared before leaveNow, whose cancelLeave would otherwise remove the source that is
        // running right now; the return value removes it.
        d->leaveSource = 0;
        d->leaveNow();
        return G_SOURCE_REMOVE;
    }

    // GTK sends a leave just before every drop: it counts only if no drop follows.
    static void onLeave(GtkWidget*, GdkDragContext*, guint, gpointer self)
    {
        auto* d = static_cast<Destination*>(self);
        // On a drop the order is leave, then drop: the idle callback is queued here, onDrop
        // cancels it, and the offer with its cached data survives.
        if (d->leaveSource == 0)
            d->leaveSource = g_idle_add(leaveLater, d);
    }

    static gboolean onDrop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint time, gpointer self)
    {
        auto* d = static_cast<Destination*>(self);
        d->cancelLeave();
        d->offerFor(ctx);
        // The handler on the stack has not returned yet, so the drop is only noted; onMotion
        // carries it out afterwards.
        if (d->busy) {
            d->dropPending = true;
            d->dropX = x;
            d->dropY = y;
            d->dropTime = time;
            return TRUE;
        }
        d->drop(x, y, time);
        return TRUE;
    }

    static void onReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer self)
    {
        auto* d = static_cast<Destination*>(self);
        // Ignores data nobody waits for, a second answer, and a late answer for another target
        // whose read has already timed out.
        if (d->readLoop == nullptr || d->readData != nullptr || gtk_selection_data_get_target(data) != d->readTarget)
            return;
        // GTK's selection data are valid only during the signal, so fetch gets a copy.
        d->readData = gtk_selection_data_copy(data);
        g_main_loop_quit(d->readLoop);
    }

    static gboolean readTimedOut(gpointer self)
    {
        auto* d = static_cast<Destination*>(self);
        // Returning G_SOURCE_REMOVE ends the timer, and the 0 tells fetch not to remove it again.
        d->readTimer = 0;
        g_main_loop_quit(d->readLoop);
        return G_SOURCE_REMOVE;
    }

    // The source's answer for a target, null when it gave none in time.
    GtkSelectionData* fetch(GdkDragContext* ctx, GdkAtom target, guint32 time)
    {
        // One read at a time: the loop, target and result fields are shared, so a nested request
        // is refused.
        if (readLoop != nullptr)
            return nullptr;
        readTarget = target;
        readData = nullptr;
        readLoop = g_main_loop_new(nullptr, FALSE);
        readTimer = g_timeout_add(kReadTimeoutMs, readTimedOut, this);
        gtk_drag_get_data(widget, ctx, target, time);
        // The answer can arrive inside gtk_drag_get_data. Quitting a loop that is not yet running
        // has no effect, so running it then would wait for the full timeout.
        if (readData == nullptr)
            g_main_loop_run(readLoop);
        if (readTimer != 0)
            g_source_remove(readTimer);
        readTimer = 0;
        g_main_loop_unref(readLoop);
        readLoop = nullptr;
        // The copy now belongs to the caller, which frees it.
        GtkSelectionData* data = readData;
        readData = nullptr;
        return data;
    }

    // Runs as the destroy notification of the widget's data entry, thus when the widget goes or
    // acceptDrops clears the entry.
    static void destroyed(gpointer self)
    {
        auto* d = static_cast<Destination*>(self);
        d->cancelLeave();
        d->handler = nullptr;
        if (d->readLoop != nullptr) {
            // The window went while a handler waits for data further up the stack: that handler
            // still holds the destination, which is left to it (and not freed).
            g_main_loop_quit(d->readLoop);
            return;
        }
        delete d;
    }
};

bool Offer::read(const std::string& type, std::vector<DragBytes>& items)
{
    items.clear();
    if (const auto it = m_read.find(type); it != m_read.end()) {
        items = it->second;
        // A cached empty file list still counts as a successful read.
        return !items.empty() || type != Pasteboard::kText;
    }
    const GdkAtom target = targetFor(m_context, type);
    if (target == GDK_NONE)
        return false;
    GtkSelectionData* data = m_destination.fetch(m_context, target, time);
    if (data == nullptr)
        return false;
    bool ok = false;
    if (type == Pasteboard::kText) {
        // GTK converts the text to UTF-8 in a new buffer that ends with a zero byte, so its length
        // comes from strlen and it must be freed with g_free.
        if (guchar* text = gtk_selection_data_get_text(data)) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
            items.emplace_back(bytes, bytes + std::strlen(reinterpret_cast<const char*>(text)));
            g_free(text);
            ok = true;
        }
    } else {
        gint length = 0;
        const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
        // GTK reports a negative length when the source had nothing to give; length 0 is a valid,
        // empty answer.
        if (bytes != nullptr && length >= 0) {
            items = dropItems(type, bytes, std::size_t(length));
            ok = true;
        }
    }
    gtk_selection_data_free(data);
    if (ok)
        m_read[type] = items;
    return ok;
}

// --- the source ---

struct Source {
    DragStart drag;
    GtkWidget* widget = nullptr;
    std::vector<gulong> handlers;
    bool failed = false;

    static void onDataGet(GtkWidget*, GdkDragContext* ctx, GtkSelectionData* selection, guint info, guint,
                          gpointer self)
    {
        const auto* s = static_cast<Source*>(self);
        // info is the entry's index in content, as startDrag registered it with the target list.
        if (info >= s->drag.content.size())
            return;
        const DragItems& entry = s->drag.content[info];
        if (entry.processLocal) {
            // Only a window of this process may have it: another client's windows are foreign.
            GdkWindow* dest = gdk_drag_context_get_dest_window(ctx);
            if (dest == nullptr || gdk_window_get_window_type(dest) == GDK_WINDOW_FOREIGN)
                return;
        }
        if (entry.type == Pasteboard::kText) {
            const DragBytes& text = entry.items.empty() ? DragBytes{} : entry.items.front();
            gtk_selection_data_set_text(selection, reinterpret_cast<const gchar*>(text.data()), gint(text.size()));
            return;
        }
        // A file list sends all its items as one URI list; the remaining types send just their
        // first item, or nothing when they have none.
        const DragBytes bytes = entry.type == Pasteboard::kFileList
                                    ? Pasteboard::joinUriList(entry.items)
                                    : (entry.items.empty() ? DragBytes{} : entry.items.front());
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(),
                               gint(bytes.size()));
    }

    static gboolean onFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer self)
    {
        // drag-failed comes before drag-end, where onEnd turns this flag into effect 0.
        static_cast<Source*>(self)->failed = true;
        // No animation back to the start: the drag ends at once.
        return TRUE;
    }

    static void onEnd(GtkWidget*, GdkDragContext* ctx, gpointer self);
};

// The drag in progress, or null. startDrag refuses a second one while it is set.
Source* s_source = nullptr;

void Source::onEnd(GtkWidget*, GdkDragContext* ctx, gpointer self)
{
    auto* s = static_cast<Source*>(self);
    if (s != s_source)
        return;
    const std::uint32_t effect = s->failed ? 0 : effectsOf(gdk_drag_context_get_selected_action(ctx));
    // The widget outlives the drag, so handlers left connected would be called with the deleted
    // source on its next drag.
    for (const gulong id : s->handlers)
        g_signal_handler_disconnect(s->widget, id);
    g_object_unref(s->widget);
    s_source = nullptr;
    // Taken out before the delete and called last, with s_source already null, so the callback can
    // start another drag.
    std::function<void(std::uint32_t)> finished = std::move(s->drag.finished);
    delete s;
    if (finished)
        finished(effect);
}

} // namespace

void acceptDrops(NativeWindow& window, DropHandler* handler, void* context)
{
    auto* widget = static_cast<GtkWidget*>(window.contentWidget());
    if (widget == nullptr)
        return;
    static const char* const kKey = "tessora-drop-destination";
    if (handler == nullptr) {
        if (g_object_get_data(G_OBJECT(widget), kKey) != nullptr) {
            gtk_drag_dest_unset(widget);
            // The handlers are found by their data pointer. They must go before the entry is
            // cleared below, since that calls Destination::destroyed.
            g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                 g_object_get_data(G_OBJECT(widget), kKey));
            g_object_set_data(G_OBJECT(widget), kKey, nullptr);
        }
        return;
    }
    // A second call for the same window only swaps the handler, so the signals are not connected
    // twice.
    if (auto* existing = static_cast<Destination*>(g_object_get_data(G_OBJECT(widget), kKey))) {
        existing->handler = handler;
        existing->context = context;
        return;
    }
    auto* d = new Destination;
    d->widget = widget;
    d->handler = handler;
    d->context = context;
    // Any target is looked at: the handler decides by the offer's types.
    gtk_drag_dest_set(widget, GtkDestDefaults(0), nullptr, 0,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(widget, "drag-motion", G_CALLBACK(Destination::onMotion), d);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(Destination::onLeave), d);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(Destination::onDrop), d);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(Destination::onReceived), d);
    g_object_set_data_full(G_OBJECT(widget), kKey, d, Destination::destroyed);
}

bool startDrag(NativeWindow* from, DragStart drag)
{
    // False means no drag began: one is already running, there is no content, no realized widget
    // was found, or GTK returned no context.
    if (s_source != nullptr || drag.content.empty())
        return false;
    // GTK returns a copy of the event, so each way out of this function has to free it.
    GdkEvent* event = gtk_get_current_event();
    GtkWidget* widget = event != nullptr ? gtk_get_event_widget(event) : nullptr;
    if (widget == nullptr && from != nullptr)
        widget = static_cast<GtkWidget*>(from->contentWidget());
    if (widget == nullptr || !gtk_widget_get_realized(widget)) {
        if (event != nullptr)
            gdk_event_free(event);
        return false;
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    // The index i travels as GTK's info value and comes back in onDataGet. A text entry registers
    // several targets under the same index.
    for (guint i = 0; i < drag.content.size(); ++i) {
        const DragItems& entry = drag.content[i];
        if (entry.type == Pasteboard::kText)
            gtk_target_list_add_text_targets(list, i);
        else if (entry.type == Pasteboard::kFileList)
            gtk_target_list_add(list, gdk_atom_intern_static_string(kUriListTarget), 0, i);
        else
            gtk_target_list_add(list, gdk_atom_intern(entry.type.c_str(), FALSE),
                                entry.processLocal ? GTK_TARGET_SAME_APP : 0, i);
    }
    auto* source = new Source;
    // The reference keeps the widget alive until onEnd has disconnected the handlers.
    source->widget = GTK_WIDGET(g_object_ref(widget));
    source->drag = std::move(drag);
    s_source = source;
    source->handlers.push_back(g_signal_connect(widget, "drag-data-get", G_CALLBACK(Source::onDataGet), source));
    source->handlers.push_back(g_signal_connect(widget, "drag-failed", G_CALLBACK(Source::onFailed), source));
    source->handlers.push_back(g_signal_connect(widget, "drag-end", G_CALLBACK(Source::onEnd), source));
    // Button 1 starts the drag; -1, -1 makes GTK take the start point from the event.
    GdkDragContext* context = gtk_drag_begin_with_coordinates(widget, list, actionsOf(source->drag.allowedEffects),
                                                              1, event, -1, -1);
    gtk_target_list_unref(list);
    if (event != nullptr)
        gdk_event_free(event);
    if (context == nullptr) {
        for (const gulong id : source->handlers)
            g_signal_handler_disconnect(widget, id);
        g_object_unref(source->widget);
        s_source = nullptr;
        delete source;
        return false;
    }
    const DragStart& d = source->drag;
    // The image is optional: without a size, or with fewer than width * height pixels, the drag
    // keeps GTK's default icon.
    if (d.imageWidth > 0 && d.imageHeight > 0 && d.image.size() >= std::size_t(d.imageWidth) * d.imageHeight) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.imageWidth, d.imageHeight);
        unsigned char* rows = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Copied row by row because cairo's stride may exceed width * 4. For width 10, row 2
        // starts at pixel 20 of the image but at byte 2 * stride of the surface.
        for (int y = 0; y < d.imageHeight; ++y)
            std::memcpy(rows + std::size_t(y) * std::size_t(stride), d.image.data() + std::size_t(y) * d.imageWidth,
                        std::size_t(d.imageWidth) * 4);
        // Cairo has to be told about pixels written directly into its memory.
        cairo_surface_mark_dirty(surface);
        // The negative offset puts the hot spot under the pointer: with hot spot 8, 4 the image
        // starts 8 pixels left of it and 4 above.
        cairo_surface_set_device_offset(surface, -d.hotX, -d.hotY);
        gtk_drag_set_icon_surface(context, surface);
        cairo_surface_destroy(surface);
    }
    return true;
}

bool isDragging() noexcept
{
    return s_source != nullptr;
}

std::vector<DragBytes> dropItems(const std::string& type, const std::uint8_t* data, std::size_t size)
{
    // A URI list can hold several files; other data become a single item, even when empty.
    if (type == Pasteboard::kFileList)
        return Pasteboard::splitUriList(data, size);
    std::vector<DragBytes> items;
    items.emplace_back(data, data + size);
    return items;
}

} // namespace platform::gui
