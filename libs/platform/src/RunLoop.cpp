#include "platform/RunLoop.h"

#include "platform/MainQueue.h"

#include <glib-unix.h>
#include <glib.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {

// Without an eventfd the queue is polled at this period instead.
constexpr gint64 kQueuePollUs = 10000;

} // namespace

struct RunLoop::Impl {
    // A source of this loop: GLib allocates it with room for the back pointer.
    struct LoopSource {
        GSource base;
        Impl* loop;
    };

    Impl(MainQueue& q, bool ownContext)
        : queue(q), context(ownContext ? g_main_context_new() : g_main_context_ref(g_main_context_default()))
    {
        queueSource = makeSource(&s_queueFuncs);
        if (queue.eventFd() >= 0)
            g_source_add_unix_fd(queueSource, queue.eventFd(), G_IO_IN);
        else
            g_source_set_ready_time(queueSource, g_get_monotonic_time() + kQueuePollUs);
        g_source_attach(queueSource, context);
        timerSource = makeSource(&s_timerFuncs);
        // A delayed call may run a modal loop (iterate); the calls due meanwhile, such as the
        // event timers' next tick, must still run inside it.
        g_source_set_can_recurse(timerSource, TRUE);
        g_source_attach(timerSource, context);
    }

    ~Impl()
    {
        removeSignalSources();
        for (GSource* source : {queueSource, timerSource}) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        g_main_context_unref(context);
    }

    GSource* makeSource(GSourceFuncs* funcs)
    {
        GSource* source = g_source_new(funcs, sizeof(LoopSource));
        reinterpret_cast<LoopSource*>(source)->loop = this;
        return source;
    }

    static gboolean dispatchQueue(GSource* source, GSourceFunc, gpointer)
    {
        Impl* self = reinterpret_cast<LoopSource*>(source)->loop;
        self->queue.drain();
        if (self->queue.eventFd() < 0)
            g_source_set_ready_time(source, g_get_monotonic_time() + kQueuePollUs);
        return G_SOURCE_CONTINUE;
    }

    static gboolean dispatchTimers(GSource* source, GSourceFunc, gpointer)
    {
        reinterpret_cast<LoopSource*>(source)->loop->runDueCalls();
        return G_SOURCE_CONTINUE;
    }

    // Runs the calls due now in due order. Calls posted meanwhile wait for the next pass, even
    // when already due, so a call that re-posts itself with no delay cannot starve the loop.
    void runDueCalls()
    {
        const gint64 now = g_get_monotonic_time();
        CallId barrier;
        {
            std::lock_guard<std::mutex> lock(mutex);
            barrier = lastId;
        }
        for (;;) {
            Function f;
            {
                std::lock_guard<std::mutex> lock(mutex);
                auto it = order.begin();
                while (it != order.end() && it->first <= now && it->second > barrier)
                    ++it;
                if (it == order.end() || it->first > now) {
                    armTimerLocked();
                    return;
                }
                auto call = calls.find(it->second);
                f = std::move(call->second);
                calls.erase(call);
                order.erase(it);
            }
            // Outside the lock: the call may post, cancel or quit.
            f();
        }
    }

    // Sets the timer source's ready time to the earliest due call (mutex held).
    void armTimerLocked()
    {
        g_source_set_ready_time(timerSource, order.empty() ? -1 : order.begin()->first);
    }

    static gboolean onSignal(gpointer data)
    {
        Impl* self = static_cast<Impl*>(data);
        // A copy: the handler may replace itself.
        Function handler = self->terminateHandler;
        if (handler)
            handler();
        return G_SOURCE_CONTINUE;
    }

    void removeSignalSources()
    {
        for (GSource*& source : signalSources) {
            if (source) {
                g_source_destroy(source);
                g_source_unref(source);
                source = nullptr;
            }
        }
    }

    static GSourceFuncs s_queueFuncs;
    static GSourceFuncs s_timerFuncs;

    MainQueue& queue;
    GMainContext* context;
    GSource* queueSource = nullptr;
    GSource* timerSource = nullptr;
    GSource* signalSources[2] = {nullptr, nullptr};
    Function terminateHandler;

    mutable std::mutex mutex;
    std::map<CallId, Function> calls;
    std::set<std::pair<gint64, CallId>> order; // (due time, id): ids grow in posting order
    CallId lastId = 0;

    std::atomic<bool> quitRequested{false};
    std::atomic<bool> running{false};
};

GSourceFuncs RunLoop::Impl::s_queueFuncs = {nullptr, nullptr, &RunLoop::Impl::dispatchQueue, nullptr, nullptr, nullptr};
GSourceFuncs RunLoop::Impl::s_timerFuncs = {nullptr, nullptr, &RunLoop::Impl::dispatchTimers, nullptr, nullptr, nullptr};

RunLoop::RunLoop() : m_impl(std::make_unique<Impl>(MainQueue::instance(), false)) {}

RunLoop::RunLoop(MainQueue& queue) : m_impl(std::make_unique<Impl>(queue, true)) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::instance()
{
    // Never destroyed: delayed calls and quit requests may still arrive from static destructors.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

void RunLoop::run()
{
    if (!m_impl->queue.hasMainThread())
        m_impl->queue.markCurrentThreadAsMain();
    m_impl->running = true;
    while (!m_impl->quitRequested.load())
        g_main_context_iteration(m_impl->context, TRUE);
    m_impl->quitRequested = false;
    m_impl->running = false;
}

bool RunLoop::iterate(bool mayBlock)
{
    return g_main_context_iteration(m_impl->context, mayBlock ? TRUE : FALSE) != FALSE;
}

void RunLoop::quit()
{
    m_impl->quitRequested = true;
    g_main_context_wakeup(m_impl->context);
}

bool RunLoop::isRunning() const noexcept
{
    return m_impl->running.load();
}

bool RunLoop::isQuitRequested() const noexcept
{
    return m_impl->quitRequested.load();
}

RunLoop::CallId RunLoop::callAfter(std::chrono::microseconds delay, Function f)
{
    if (!f)
        return 0;
    const gint64 now = g_get_monotonic_time();
    const gint64 due = delay.count() > 0 ? now + static_cast<gint64>(delay.count()) : now;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    const CallId id = ++m_impl->lastId;
    m_impl->calls.emplace(id, std::move(f));
    m_impl->order.emplace(due, id);
    // Wakes the loop when the new call is the earliest (setting the ready time is thread-safe).
    m_impl->armTimerLocked();
    return id;
}

bool RunLoop::cancel(CallId id)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    auto call = m_impl->calls.find(id);
    if (call == m_impl->calls.end())
        return false;
    m_impl->calls.erase(call);
    for (auto it = m_impl->order.begin(); it != m_impl->order.end(); ++it) {
        if (it->second == id) {
            m_impl->order.erase(it);
            break;
        }
    }
    m_impl->armTimerLocked();
    return true;
}

std::size_t RunLoop::pendingCalls() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->calls.size();
}

void RunLoop::setTerminateHandler(Function onTerminateRequest)
{
    m_impl->terminateHandler = std::move(onTerminateRequest);
    if (!m_impl->terminateHandler) {
        m_impl->removeSignalSources();
        return;
    }
    const int signals[2] = {SIGINT, SIGTERM};
    for (int i = 0; i < 2; ++i) {
        if (m_impl->signalSources[i])
            continue;
        GSource* source = g_unix_signal_source_new(signals[i]);
        g_source_set_callback(source, &Impl::onSignal, m_impl.get(), nullptr);
        g_source_attach(source, m_impl->context);
        m_impl->signalSources[i] = source;
    }
}

} // namespace platform
