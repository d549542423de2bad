#pragma once
// TextInputBase: what a window's input method reads and changes of a text field: its selection,
// its composition (marked) range and where a range lies on screen. Main thread.

#include <cstdint>

#include "gp/Region.h"

namespace OV::UIA {

class TextInputBase {
public:
    struct tRange {
        std::uint64_t location = 0;
        std::uint64_t length = 0;
    };

    virtual ~TextInputBase() {}
    virtual void setSelectedRange(const tRange& range) = 0;
    virtual tRange getSelectedRange() const = 0;
    virtual void selectAll() = 0;
    virtual GP::Rect screenRectForRange(const tRange& range) const = 0;
    virtual void setMarkedRange(const tRange& range) = 0;
    virtual tRange getMarkedRange() const = 0;
};

} // namespace OV::UIA
