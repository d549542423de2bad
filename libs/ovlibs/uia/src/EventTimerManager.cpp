#include "uia/EventTimerManager.h"

#include "uia/AsyncEventTargetImpl.h"

namespace OV::UIA {

namespace {
EventTimerManager* s_instance = nullptr;
}

EventTimerManager::EventTimerManager() : m_previous(s_instance)
{
    s_instance = this;
}

EventTimerManager::~EventTimerManager()
{
    if (s_instance == this)
        s_instance = m_previous;
    AsyncEventTargetImpl::setHeadlessIOContext(nullptr);
}

EventTimerManager* EventTimerManager::instance() noexcept
{
    return s_instance;
}

} // namespace OV::UIA
