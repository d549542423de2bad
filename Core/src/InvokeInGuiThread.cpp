/*
 * Hands calls from other threads to the GUI thread: a call goes into a queue, and a posted event
 * has onEvent drain it. init must run on the GUI thread, since it marks the calling thread as such
 * and creates the one instance; before init and after deInit, push returns false and the call is
 * dropped.
 */
#include "Core/InvokeInGuiThread.h"

#include "gp/Message.h"
#include "uia/AsyncEventTargetImpl.h"

namespace INVOKEINGUITHREAD_DETAILS {

bool& getThreadIsGUIThreadImpl()
{
    static thread_local bool s_isGUIThread = false;
    return s_isGUIThread;
}

} // namespace INVOKEINGUITHREAD_DETAILS

InvokeInGuiThread* InvokeInGuiThread::s_pSingleInstance = nullptr;

InvokeInGuiThread::InvokeInGuiThread()
{
    m_queue.init(kQueueNodes, kQueueStrategy);
}

void InvokeInGuiThread::init()
{
    INVOKEINGUITHREAD_DETAILS::getThreadIsGUIThreadImpl() = true;
    if (s_pSingleInstance == nullptr)
        s_pSingleInstance = new InvokeInGuiThread;
}

void InvokeInGuiThread::deInit()
{
    delete s_pSingleInstance;
    s_pSingleInstance = nullptr;
}

void InvokeInGuiThread::pushFunCall(const boost::function0<void>& call, bool runNow)
{
    if (runNow && INVOKEINGUITHREAD_DETAILS::getThreadIsGUIThreadImpl()) {
        // Earlier calls first, so the order of queuing holds.
        runAllEvents();
        call();
        return;
    }
    // Queued before the event is posted, so the handler finds the call when it runs.
    m_queue.push(call);
    OV::UIA::AsyncEventTargetImpl::postEvent(getHandle(), kRunEventsCode);
}

bool InvokeInGuiThread::push(const boost::function0<void>& call, bool runNow)
{
    InvokeInGuiThread* instance = s_pSingleInstance;
    if (instance == nullptr)
        return false;
    instance->pushFunCall(call, runNow);
    return true;
}

void InvokeInGuiThread::runAllEvents()
{
    boost::function0<void> call;
    while (m_queue.pop(call)) {
        // Swapped into a local so that whatever the call holds is destroyed right after it ran,
        // before the next pop.
        boost::function0<void> running;
        running.swap(call);
        running();
    }
}

bool InvokeInGuiThread::onEvent(std::uint32_t code, void*)
{
    if (code == kRunEventsCode)
        runAllEvents();
    return true;
}

void ShowMessage(const std::string& text)
{
    OV::GP::Message::show(OV::GP::CharSequence<char>(text.c_str()), OV::GP::Message::eTypeOK,
                          OV::GP::Message::eButtonNone, OV::GP::Message::eIconNone, nullptr);
}
