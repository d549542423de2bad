#pragma once
// ProgressIndicator: what a timer job shows its progress on, implemented by the toolkit's progress
// dialogs. Timer jobs call show, isVisible and finished; the job's own updateProgress sets the
// text and value. Not owned by the job; main thread.

#include <cstdint>
#include <functional>
#include <string>

namespace OV::UIA {

class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;

    virtual void show() = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setValue(std::uint32_t value) = 0;
    // The job is over.
    virtual void finished() = 0;
    virtual bool isVisible() const = 0;
    // Indicators without a cancel switch or a title ignore these.
    virtual void setOnCancelCallback(std::function<void()> onCancel) { static_cast<void>(onCancel); }
    virtual void setTitle(const std::string& title) { static_cast<void>(title); }
};

} // namespace OV::UIA
