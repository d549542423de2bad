#pragma once
// OV::QGL::ResourceManager: the pictures and fonts a window's forms are drawn with, chosen by a
// picture resource set and a font resource set. No UI resources are loaded yet: init records the
// two sets (a second init replaces them), deInit forgets them. Main thread.

namespace OV::QGL {

class ResourceManager {
public:
    void init(unsigned pictureSet, unsigned fontSet) noexcept
    {
        m_pictureSet = pictureSet;
        m_fontSet = fontSet;
        m_initialized = true;
    }
    void deInit() noexcept { m_initialized = false; }

    bool isInitialized() const noexcept { return m_initialized; }
    unsigned pictureSet() const noexcept { return m_pictureSet; }
    unsigned fontSet() const noexcept { return m_fontSet; }

private:
    unsigned m_pictureSet = 0;
    unsigned m_fontSet = 0;
    bool m_initialized = false;
};

} // namespace OV::QGL
