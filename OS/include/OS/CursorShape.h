#pragma once
// CursorShape: the editor's cursor types, mapped onto the windowing layer's standard cursors plus
// six cursors drawn from 32 x 32 bitmaps (black shapes with a one-pixel white outline on a
// transparent ground). Types 1 to 15 have a cursor; any other type has none (null), which resets
// a control's cursor. Initialize and UnInitialize are counted: the first makes the drawn cursors,
// the last releases them. Main thread.

#include <cstdint>
#include <memory>

namespace OV::QGL {
class Control;
class Form;
} // namespace OV::QGL

namespace OV::UIA {
class Picture;
class WindowBase;
} // namespace OV::UIA

class CursorShape {
public:
    CursorShape() = delete;

    static void Initialize();
    static void UnInitialize();
    static bool IsInitialized() noexcept;
    // The cursor handle of a type (OV::UIA::CursorManager's), null for types without one and for
    // drawn types before Initialize.
    static void* GetCursorHandle(int type) noexcept;
    // The picture of a drawn type (8, 9, 12, 13, 14, 15) and its hot spot; false for other types.
    static bool GetDrawnCursor(int type, OV::UIA::Picture& picture, int& hotX, int& hotY);
};

class CursorShapeQGL {
public:
    CursorShapeQGL() = delete;
    // Sets the control's cursor; a type without a cursor resets it.
    static void SetCursor(int type, OV::QGL::Control& control);
};

// Shows a cursor type on a form (through its form container) while it lives; the arrow afterwards.
class ScopedCursorChange {
public:
    ScopedCursorChange(int type, OV::QGL::Form* form);
    ~ScopedCursorChange();
    ScopedCursorChange(const ScopedCursorChange&) = delete;
    ScopedCursorChange& operator=(const ScopedCursorChange&) = delete;

private:
    OV::QGL::Control* m_control = nullptr;
    OV::QGL::Form* m_form = nullptr;
    OV::UIA::WindowBase* m_window = nullptr;
};

// The same only when the condition holds.
class ScopedCursorChangeCond {
public:
    ScopedCursorChangeCond(int type, bool condition, OV::QGL::Form* form);
    ~ScopedCursorChangeCond();

private:
    std::unique_ptr<ScopedCursorChange> m_change;
};
