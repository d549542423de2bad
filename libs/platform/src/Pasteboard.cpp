/*
 * Serves typed clipboard content by one of two routes, chosen on each call by whether the GUI is
 * available: the GTK clipboard, or a store inside the process. A write through GTK hands over a
 * list of target names plus a heap-allocated content object, and the bytes are produced later,
 * when a program asks for them. While that object still holds the clipboard, reads and queries are
 * answered from it directly; otherwise they go to GTK. File lists travel as URI-list text and are
 * joined and split here.
 */
#include "platform/Pasteboard.h"

#include "platform/Gui.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform {

namespace {

using Bytes = Pasteboard::Bytes;

// What this process put on the clipboard; null once another program took it.
struct Content {
    // An entry's index doubles as the info number registered with GTK, so the order must stay
    // fixed once the content is handed over.
    std::vector<Pasteboard::Entry> entries;
};

// The clipboard owns the object: release() deletes it and clears this pointer, so nothing here may
// keep a pointer into it.
Content* s_own = nullptr;
// The headless clipboard: the process's own content, never given away.
Content s_local;
bool s_localSet = false;

const Pasteboard::Entry* findEntry(const Content& content, const std::string& type)
{
    for (const Pasteboard::Entry& entry : content.entries)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

constexpr const char* kUriListTarget = "text/uri-list";
// Held while the clipboard holds nothing of ours, so that an empty copy still takes it over.
constexpr const char* kEmptyTarget = "orvane.empty";

GtkClipboard* systemClipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// GTK calls this when a program requests a target; info is the index that writeSystem() registered
// for the entry.
void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data)
{
    const auto* content = static_cast<const Content*>(data);
    // The placeholder target of an empty copy carries G_MAXUINT and ends here, leaving the request
    // without data.
    if (info >= content->entries.size())
        return;
    const Pasteboard::Entry& entry = content->entries[info];
    if (entry.type == Pasteboard::kText) {
        const Bytes& text = entry.items.empty() ? Bytes{} : entry.items.front();
        gtk_selection_data_set_text(selection, reinterpret_cast<const gchar*>(text.data()), gint(text.size()));
        return;
    }
    const Bytes bytes = entry.type == Pasteboard::kFileList
                            ? Pasteboard::joinUriList(entry.items)
                            : (entry.items.empty() ? Bytes{} : entry.items.front());
    // The 8 is the number of bits per unit. GTK copies the data, so the local buffer may go at
    // return.
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(), gint(bytes.size()));
}

void release(GtkClipboard*, gpointer data)
{
    auto* content = static_cast<Content*>(data);
    // The comparison keeps the release of one content from clearing a pointer to another.
    if (s_own == content)
        s_own = nullptr;
    delete content;
}

bool writeSystem(std::vector<Pasteboard::Entry> entries)
{
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (guint i = 0; i < entries.size(); ++i) {
        const std::string& type = entries[i].type;
        if (type == Pasteboard::kText)
            gtk_target_list_add_text_targets(list, i);
        else if (type == Pasteboard::kFileList)
            gtk_target_list_add(list, gdk_atom_intern_static_string(kUriListTarget), 0, i);
        else
            gtk_target_list_add(list, gdk_atom_intern(type.c_str(), FALSE), 0, i);
    }
    if (entries.empty())
        gtk_target_list_add(list, gdk_atom_intern_static_string(kEmptyTarget), 0, G_MAXUINT);
    gint count = 0;
    // Text expands to several targets that share one index, so count can exceed the number of
    // entries.
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* content = new Content{std::move(entries)};
    const bool ok = gtk_clipboard_set_with_data(systemClipboard(), targets, guint(count), provide, release, content);
    gtk_target_table_free(targets, count);
    if (!ok) {
        // GTK ignores both callbacks when taking the clipboard fails, so release() will not free
        // the content.
        delete content;
        return false;
    }
    // Set after the GTK call, because that call releases our previous content, which resets s_own
    // to null.
    s_own = content;
    return true;
}

bool readSystem(const std::string& type, std::vector<Bytes>& items)
{
    // The gtk_clipboard_wait_ functions run the main loop until the answer arrives, so other event
    // handlers can run before they return.
    GtkClipboard* clipboard = systemClipboard();
    if (type == Pasteboard::kText) {
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        if (text == nullptr)
            return false;
        items.emplace_back(reinterpret_cast<const std::uint8_t*>(text),
                           reinterpret_cast<const std::uint8_t*>(text) + std::strlen(text));
        g_free(text);
        return true;
    }
    const char* target = type == Pasteboard::kFileList ? kUriListTarget : type.c_str();
    GtkSelectionData* selection = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
    if (selection == nullptr)
        return false;
    gint length = 0;
    const guchar* data = gtk_selection_data_get_data_with_length(selection, &length);
    // GTK reports a failed transfer as a negative length.
    const bool ok = data != nullptr && length >= 0;
    if (ok) {
        if (type == Pasteboard::kFileList)
            items = Pasteboard::splitUriList(data, std::size_t(length));
        else
            items.emplace_back(data, data + length);
    }
    gtk_selection_data_free(selection);
    return ok;
}

bool containsSystem(const std::string& type)
{
    GtkClipboard* clipboard = systemClipboard();
    if (type == Pasteboard::kText)
        return gtk_clipboard_wait_is_text_available(clipboard) != FALSE;
    const char* target = type == Pasteboard::kFileList ? kUriListTarget : type.c_str();
    return gtk_clipboard_wait_is_target_available(clipboard, gdk_atom_intern(target, FALSE)) != FALSE;
}

} // namespace

bool Pasteboard::write(std::vector<Entry> entries)
{
    if (gui::isAvailable())
        return writeSystem(std::move(entries));
    s_local.entries = std::move(entries);
    s_localSet = true;
    return true;
}

bool Pasteboard::read(const std::string& type, std::vector<Bytes>& items)
{
    items.clear();
    const Content* own = gui::isAvailable() ? s_own : (s_localSet ? &s_local : nullptr);
    if (own != nullptr) {
        const Entry* entry = findEntry(*own, type);
        // Our own content is the whole clipboard, so a missing type is final and the system is not
        // asked.
        if (entry == nullptr)
            return false;
        items = entry->items;
        return true;
    }
    return gui::isAvailable() && readSystem(type, items);
}

bool Pasteboard::contains(const std::string& type)
{
    const Content* own = gui::isAvailable() ? s_own : (s_localSet ? &s_local : nullptr);
    if (own != nullptr)
        return findEntry(*own, type) != nullptr;
    return gui::isAvailable() && containsSystem(type);
}

bool Pasteboard::isOwnedByThisProcess()
{
    // Without a GUI the answer is true even before the first write, since no other program can
    // reach the local store.
    return gui::isAvailable() ? s_own != nullptr : true;
}

Bytes Pasteboard::joinUriList(const std::vector<Bytes>& urls)
{
    Bytes out;
    for (const Bytes& url : urls) {
        out.insert(out.end(), url.begin(), url.end());
        out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

// Accepts both CRLF and bare LF, and skips empty lines: "a\r\n#b\n\nc" gives "a" and "c".
std::vector<Bytes> Pasteboard::splitUriList(const std::uint8_t* data, std::size_t size)
{
    std::vector<Bytes> urls;
    std::size_t start = 0;
    while (start < size) {
        // With no newline left, find returns the end of the data, so stop equals size and the last
        // line still counts.
        const std::uint8_t* end = std::find(data + start, data + size, std::uint8_t('\n'));
        std::size_t stop = std::size_t(end - data);
        std::size_t last = stop;
        if (last > start && data[last - 1] == '\r')
            --last;
        // Comment lines start with '#'; a zero byte ends a line early (it cannot be in a URL).
        const std::uint8_t* zero = std::find(data + start, data + last, std::uint8_t(0));
        last = std::size_t(zero - data);
        if (last > start && data[start] != '#')
            urls.emplace_back(data + start, data + last);
        // Continues from the newline, not from last, so whatever follows a zero byte on the line
        // is dropped.
        start = stop + 1;
    }
    return urls;
}

} // namespace platform
