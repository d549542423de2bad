#pragma once
// WindowStateKeeper: the part of a window manager that window states need, for tests under a
// private X display that runs none. It announces itself as a window manager that knows the
// maximised, full-screen and hidden states, and carries out what clients ask of it: state
// changes (_NET_WM_STATE messages) and minimising (WM_CHANGE_STATE to iconic), by writing the
// window's _NET_WM_STATE, which the client's toolkit reads back as its new state. It maps, moves
// and focuses nothing: windows keep doing that themselves. Start it before the toolkit opens the
// display (the toolkit asks once whether a window manager runs). Header-only, one thread with a
// connection of its own.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tessora::test {

class WindowStateKeeper {
public:
    WindowStateKeeper() = default;
    ~WindowStateKeeper() { stop(); }
    WindowStateKeeper(const WindowStateKeeper&) = delete;
    WindowStateKeeper& operator=(const WindowStateKeeper&) = delete;

    // On the display named by DISPLAY; false when it cannot be opened.
    bool start()
    {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            return false;
        const Window root = DefaultRootWindow(m_display);
        m_state = atom("_NET_WM_STATE");
        m_hidden = atom("_NET_WM_STATE_HIDDEN");
        m_changeState = atom("WM_CHANGE_STATE");
        m_check = XCreateSimpleWindow(m_display, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom checkAtom = atom("_NET_SUPPORTING_WM_CHECK");
        XChangeProperty(m_display, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&m_check), 1);
        XChangeProperty(m_display, m_check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&m_check), 1);
        const std::string name = "state keeper";
        XChangeProperty(m_display, m_check, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
        const std::vector<Atom> supported = {m_state, atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                             atom("_NET_WM_STATE_MAXIMIZED_HORZ"), atom("_NET_WM_STATE_FULLSCREEN"),
                                             m_hidden};
        XChangeProperty(m_display, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported.data()), int(supported.size()));
        // Client messages to the root window reach whoever selects substructure notification.
        XSelectInput(m_display, root, SubstructureNotifyMask);
        XSync(m_display, False);
        m_running = true;
        m_thread = std::thread([this] { loop(); });
        return true;
    }

    void stop()
    {
        if (m_thread.joinable()) {
            m_running = false;
            m_thread.join();
        }
        if (m_display != nullptr) {
            const Window root = DefaultRootWindow(m_display);
            XDeleteProperty(m_display, root, atom("_NET_SUPPORTING_WM_CHECK"));
            XDeleteProperty(m_display, root, atom("_NET_SUPPORTED"));
            XDestroyWindow(m_display, m_check);
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }

    // The requests carried out so far (for failure messages).
    int handled() const noexcept { return m_handled; }

private:
    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }

    void loop()
    {
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        while (m_running) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == ClientMessage)
                    onMessage(event.xclient);
            }
            ::poll(&fd, 1, 10);
        }
    }

    void onMessage(const XClientMessageEvent& message)
    {
        std::vector<Atom>& state = m_states[message.window];
        if (message.message_type == m_changeState) {
            // 3 is IconicState.
            if (message.data.l[0] == 3)
                change(state, 1, m_hidden);
        } else if (message.message_type == m_state) {
            for (int i = 1; i <= 2; ++i)
                if (message.data.l[i] != 0)
                    change(state, message.data.l[0], Atom(message.data.l[i]));
        } else {
            return;
        }
        XChangeProperty(m_display, message.window, m_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state.data()), int(state.size()));
        XFlush(m_display);
        ++m_handled;
    }

    // action: 0 remove, 1 add, 2 toggle.
    static void change(std::vector<Atom>& state, long action, Atom which)
    {
        const auto at = std::find(state.begin(), state.end(), which);
        const bool present = at != state.end();
        const bool want = action == 1 || (action == 2 && !present);
        if (want && !present)
            state.push_back(which);
        else if (!want && present)
            state.erase(at);
    }

    Display* m_display = nullptr;
    Window m_check = 0;
    Atom m_state = 0, m_hidden = 0, m_changeState = 0;
    std::map<Window, std::vector<Atom>> m_states;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_handled{0};
};

} // namespace tessora::test
