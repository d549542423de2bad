#pragma once
// InvokeInGuiThread: hands calls from any thread to the main (GUI) thread. A call goes into a
// pre-allocated lock-free queue and an asynchronous event (code 0) wakes the main thread, which
// runs every queued call, oldest first. The queue grows when exhausted, so a push never fails.
// One instance, created by init() on the main thread at start-up and deleted by deInit() at
// shut-down; calls may be pushed between the two. Calls run on the main thread only.

#include "gp/PreAllocatedAtomicQueue.h"
#include "uia/AsyncEventTarget.h"
#include "uia/EventTarget.h"

#include <boost/function.hpp>

#include <cstdint>
#include <string>

namespace INVOKEINGUITHREAD_DETAILS {
// True only on the thread that called InvokeInGuiThread::init.
bool& getThreadIsGUIThreadImpl();
} // namespace INVOKEINGUITHREAD_DETAILS

class InvokeInGuiThread : public OV::UIA::AsyncEventTarget<OV::UIA::EventTarget> {
public:
    static constexpr std::uint32_t kQueueNodes = 2048;
    static constexpr int kQueueStrategy = 1; // double the nodes when exhausted
    static constexpr std::uint32_t kRunEventsCode = 0;

    // [main]
    static void init();
    // [main] Calls still queued are destroyed without running.
    static void deInit();

    // [any thread] On the GUI thread with runNow set: runs the queued calls, then this one, at
    // once. Otherwise queues the call and posts the wake-up event.
    void pushFunCall(const boost::function0<void>& call, bool runNow);
    // [any thread] pushFunCall on the single instance; false, with nothing run or queued, before
    // init and after deInit.
    static bool push(const boost::function0<void>& call, bool runNow);
    // [main] Runs queued calls until none is left. An empty call throws boost::bad_function_call.
    void runAllEvents();

    bool onEvent(std::uint32_t code, void* data) override;
    // Nodes the producer stack owns now: 2048 at first, doubled whenever more calls were pending.
    std::uint32_t queueNodeCount() const noexcept { return m_queue.inStack().nodeCount(); }

    static InvokeInGuiThread* s_pSingleInstance;

private:
    InvokeInGuiThread();
    ~InvokeInGuiThread() override = default;

    OV::GP::PreAllocatedAtomicQueue<boost::function0<void>> m_queue;
};

// [main] Shows text in an informational box with a single "OK" button; worker threads bind it
// with a text into a call and push that call.
void ShowMessage(const std::string& text);
