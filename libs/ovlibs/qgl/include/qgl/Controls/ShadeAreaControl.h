#pragma once
// OV::QGL::ShadeAreaControl: a rectangle filled with one colour. Passive: it sends no control
// events. Owned by its form; main thread.

#include "qgl/Control.h"

#include <cstdint>

namespace OV::QGL {

class ShadeAreaControl : public Control {
public:
    ShadeAreaControl();
    ~ShadeAreaControl() override;

    static Control* createControl();

    bool isTransparent() const override;
    void onDraw(UIA::Picture& picture) override;
    bool read(GP::Stream& stream) override;
    bool write(GP::Stream& stream) override;

    std::uint32_t getColor() const noexcept { return m_uColor; }
    void setColor(std::uint32_t colour) noexcept { m_uColor = colour; }

private:
    std::uint32_t m_uColor = 0xFF800000;
};

} // namespace OV::QGL
