#pragma once
// ClipBoard: the system clipboard, read and written through format objects. The headless
// windowing keeps one process-wide text. Main thread.

#include <string>

namespace OV::UIA {

class ClipBoardFormat {
public:
    virtual ~ClipBoardFormat() = default;
};

class TextClipBoardFormat : public ClipBoardFormat {
public:
    const std::string& getValue() const noexcept { return m_value; }
    void setValue(const std::string& value) { m_value = value; }

private:
    std::string m_value;
};

class ClipBoard {
public:
    ClipBoard() = delete;
    // False when the clipboard holds nothing in that format.
    static bool getFormat(ClipBoardFormat& format);
    static void setFormat(const ClipBoardFormat& format);
    static void clear();
};

} // namespace OV::UIA
