/*
 * Turns cursor type numbers into cursor handles and applies them to controls and forms. Standard
 * types are looked up in the windowing layer's table; the others are computed pixel by pixel from
 * shape predicates, turned into pictures and made into cursors once, by the first Initialize.
 * GetCursorHandle joins both sources, and the setter and the scoped classes go through it. The
 * counter and the handle array are file-wide and have no lock.
 */
#include "OS/CursorShape.h"

#include <array>
#include <cstdlib>

#include "qgl/Control.h"
#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "uia/Cursor.h"
#include "uia/Picture.h"
#include "uia/WindowBase.h"

namespace {

using OV::UIA::CursorSupport;

constexpr int kSize = 32;
// Drawn cursors are stored under their type number, so this must stay above the highest drawn
// type, 15.
constexpr int kSlots = 16;
// The number of Initialize calls not yet matched by UnInitialize.
int s_initCount = 0;
// The slots of types that are not drawn stay null, which GetCursorHandle passes on as no cursor.
std::array<void*, kSlots> s_custom{};

// Bitmap bytes: 0 opaque black, 1 opaque white, 2 transparent.
using Bitmap = std::array<std::uint8_t, kSize * kSize>;

// A black shape given as a predicate, with its white outline (the pixels next to it).
template <typename Shape>
Bitmap drawn(Shape inside)
{
    Bitmap bitmap;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            std::uint8_t value = 2;
            if (inside(x, y)) {
                value = 0;
            } else {
                // A pixel outside the shape turns white when one of its eight neighbours is
                // inside. For a bar in column 15, columns 14 and 16 become the outline. At the
                // edges the predicate is asked about coordinates -1 and 32, so it must accept
                // values outside the bitmap.
                for (int dy = -1; dy <= 1 && value == 2; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (inside(x + dx, y + dy)) {
                            value = 1;
                            break;
                        }
            }
            bitmap[std::size_t(y * kSize + x)] = value;
        }
    return bitmap;
}

bool in(int v, int low, int high)
{
    return v >= low && v <= high;
}

// An arrowhead along the row pair 15-16: tip at `tip`, widening by one pixel per column over
// `length` columns towards `direction` (+1 right of the tip, -1 left of it).
bool arrowheadX(int x, int y, int tip, int direction, int length)
{
    // d is the distance from the tip, negative on its far side and so outside the range. With tip
    // 4, direction 1 and length 5, column 4 covers rows 15 to 16 and column 8 covers rows 11 to
    // 20.
    const int d = (x - tip) * direction;
    return in(d, 0, length - 1) && in(y, 15 - d, 16 + d);
}

bool mirroredX(int x, int y, bool (*half)(int, int))
{
    // Only the left half needs describing: column x is paired with 31 - x, so a bar in columns 12
    // to 13 also appears in columns 18 to 19.
    return half(x, y) || half(31 - x, y);
}

// Split west-east: a vertical double bar with arrowheads pointing left and right.
bool splitWestEastHalf(int x, int y)
{
    return (in(x, 12, 13) && in(y, 8, 23)) || arrowheadX(x, y, 4, 1, 5) || (in(x, 9, 11) && in(y, 15, 16));
}

// Move horizontally: a horizontal double arrow between two vertical bars.
bool moveHorizontalHalf(int x, int y)
{
    return (in(x, 3, 4) && in(y, 9, 22)) || arrowheadX(x, y, 6, 1, 5) || (in(x, 11, 15) && in(y, 15, 16));
}

// Resize horizontally: a vertical bar with a filled arrowhead pointing outwards on each side.
bool resizeHorizontalHalf(int x, int y)
{
    return (in(x, 15, 15) && in(y, 6, 25)) || arrowheadX(x, y, 7, 1, 6) || (in(x, 13, 14) && in(y, 15, 16));
}

// Value up-down: a vertical line with an arrowhead at each end.
bool valueUpDown(int x, int y)
{
    // Distances from the tips in rows 3 and 28. Row 3 covers columns 15 to 16, and row 7, at
    // distance 4, covers 11 to 20.
    const int top = y - 3;
    const int bottom = 28 - y;
    return (in(x, 15, 16) && in(y, 6, 25)) || (in(top, 0, 4) && in(x, 15 - top, 16 + top)) ||
           (in(bottom, 0, 4) && in(x, 15 - bottom, 16 + bottom));
}

// Magnifier: a small ring with a handle at its lower right, in the top left corner.
bool magnifier(int x, int y)
{
    // The ring is centred on (6, 6) and takes squared distances 9 to 25, so radii from 3 to 5. The
    // handle follows the diagonal, three pixels high in each column, and starts at column 10,
    // where it touches the ring.
    const int dx = x - 6, dy = y - 6;
    const int squared = dx * dx + dy * dy;
    const bool ring = squared >= 9 && squared <= 25;
    const bool handle = in(x, 10, 15) && std::abs(x - y) <= 1;
    return ring || handle;
}

struct DrawnCursor {
    int type;
    int hotX, hotY;
};
// Lists the types that Initialize creates. A new drawn type needs an entry here as well as a case
// in bitmapOf, and its number must be below kSlots.
constexpr DrawnCursor kDrawn[] = {{8, 15, 15}, {9, 16, 15}, {12, 0, 0}, {13, 15, 15}, {14, 15, 15}, {15, 15, 15}};

bool bitmapOf(int type, Bitmap& bitmap)
{
    switch (type) {
    case 8: bitmap = drawn([](int x, int y) { return mirroredX(x, y, splitWestEastHalf); }); return true;
    // Swapping x and y turns the west-east split of type 8 into a north-south one.
    case 9: bitmap = drawn([](int x, int y) { return mirroredX(y, x, splitWestEastHalf); }); return true;
    case 12: bitmap = drawn(magnifier); return true;
    case 13: bitmap = drawn([](int x, int y) { return mirroredX(x, y, moveHorizontalHalf); }); return true;
    case 14: bitmap = drawn([](int x, int y) { return mirroredX(x, y, resizeHorizontalHalf); }); return true;
    case 15: bitmap = drawn(valueUpDown); return true;
    default: return false;
    }
}

// The standard cursor of a type mapped onto one, -1 otherwise.
int standardIndexOf(int type)
{
    switch (type) {
    case 1: return CursorSupport::eArrow;
    case 2: return CursorSupport::eSizeAll;
    case 3: return CursorSupport::eSizeNESW;
    case 4: return CursorSupport::eSizeNS;
    case 5: return CursorSupport::eSizeWE;
    case 6: return CursorSupport::eSizeNWSE;
    case 7: return CursorSupport::eCrosshair;
    case 10: return CursorSupport::eOpenHand;
    case 11: return CursorSupport::eWait;
    default: return -1;
    }
}

void* arrow()
{
    return OV::UIA::CursorManager::s_hStdCursors[CursorSupport::eArrow];
}

} // namespace

void CursorShape::Initialize()
{
    // Only the step from 0 to 1 creates cursors; later calls just count, so handles already given
    // out stay valid.
    if (s_initCount++ != 0)
        return;
    s_custom.fill(nullptr);
    for (const DrawnCursor& d : kDrawn) {
        OV::UIA::Picture picture;
        int hotX = 0, hotY = 0;
        if (GetDrawnCursor(d.type, picture, hotX, hotY))
            s_custom[std::size_t(d.type)] = OV::UIA::CursorManager::createCursorFromPicture(picture, hotX, hotY);
    }
}

void CursorShape::UnInitialize()
{
    // A call without a matching Initialize is ignored, so the count cannot go below zero. After
    // two Initialize calls the first UnInitialize only lowers the count to 1, and the second
    // releases the cursors.
    if (s_initCount == 0 || --s_initCount != 0)
        return;
    for (void*& cursor : s_custom) {
        OV::UIA::CursorManager::releaseCursor(cursor);
        cursor = nullptr;
    }
}

bool CursorShape::IsInitialized() noexcept
{
    return s_initCount > 0;
}

void* CursorShape::GetCursorHandle(int type) noexcept
{
    // Standard types are resolved first and do not depend on Initialize. A drawn handle is valid
    // only until the last UnInitialize, so callers should not keep it beyond that.
    const int standard = standardIndexOf(type);
    if (standard >= 0)
        return OV::UIA::CursorManager::s_hStdCursors[std::size_t(standard)];
    if (type >= 0 && type < kSlots)
        return s_custom[std::size_t(type)];
    return nullptr;
}

bool CursorShape::GetDrawnCursor(int type, OV::UIA::Picture& picture, int& hotX, int& hotY)
{
    Bitmap bitmap;
    // The picture and the hot spot are left untouched when the type is not a drawn one.
    if (!bitmapOf(type, bitmap))
        return false;
    picture.setSize(kSize, kSize, true);
    picture.setAlphaChannel(true);
    std::uint32_t* pixels = picture.getData();
    // Translates the bitmap codes to 32-bit pixels with alpha in the top byte: 0 becomes opaque
    // black, 1 opaque white and 2 fully transparent.
    for (std::size_t i = 0; i < bitmap.size(); ++i)
        pixels[i] = bitmap[i] == 0 ? 0xFF000000u : bitmap[i] == 1 ? 0xFFFFFFFFu : 0u;
    for (const DrawnCursor& d : kDrawn)
        if (d.type == type) {
            hotX = d.hotX;
            hotY = d.hotY;
        }
    return true;
}

void CursorShapeQGL::SetCursor(int type, OV::QGL::Control& control)
{
    if (void* cursor = CursorShape::GetCursorHandle(type))
        control.setCursor(cursor);
    else
        control.resetCursor();
}

ScopedCursorChange::ScopedCursorChange(int type, OV::QGL::Form* form) : m_form(form)
{
    // A null form makes the whole object do nothing, in the destructor too.
    if (m_form == nullptr)
        return;
    if (OV::QGL::FormContainer* container = m_form->getFormContainer())
        container->setCursor(*m_form, CursorShape::GetCursorHandle(type));
}

// The form is not owned and is used again here, so it must outlive this object. The cursor shown
// before is not remembered: when a nested change ends, the arrow appears even though the outer one
// still lives.
ScopedCursorChange::~ScopedCursorChange()
{
    if (m_control != nullptr)
        m_control->setCursor(arrow());
    else if (m_window != nullptr)
        m_window->setCursor(arrow());
    else if (m_form != nullptr)
        if (OV::QGL::FormContainer* container = m_form->getFormContainer())
            container->setCursor(*m_form, arrow());
}

ScopedCursorChangeCond::ScopedCursorChangeCond(int type, bool condition, OV::QGL::Form* form)
{
    // With a false condition the pointer stays empty, so neither construction nor destruction
    // touches a cursor.
    if (condition)
        m_change = std::make_unique<ScopedCursorChange>(type, form);
}

ScopedCursorChangeCond::~ScopedCursorChangeCond() = default;
