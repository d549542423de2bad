/*
 * Hands out cursor handles and shows them on screen. A handle points to a CursorObject, which
 * pairs a hot spot with a platform cursor; the standard ones live in a static array, while
 * createCursorFromPicture allocates the others, to be given back through releaseCursor.
 * registerDefaultCursors fills the standard slots and deInit empties them, so those handles stay
 * valid throughout but carry a platform cursor only in between. Without a GUI the platform part
 * stays null.
 */
#include "uia/Cursor.h"

#include <vector>

#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "platform/Screens.h"
#include "uia/Picture.h"
#include "uia/WindowBase.h"

namespace OV::UIA {

namespace {

// What every cursor handle points to.
struct CursorObject {
    void* platform = nullptr;
    GP::Point hotSpot;
};

CursorObject s_standard[CursorSupport::eNumStdCursors];
bool s_registered = false;

// The desktop's name of each standard slot, then the X cursor font's name for desktops without
// a cursor theme; null for the blank slot, which is drawn.
struct StandardName {
    const char* name;
    const char* core;
};
constexpr StandardName kStandardNames[CursorSupport::eNumStdCursors] = {
    {"default", "left_ptr"},         {"crosshair", "crosshair"},   {"grab", "hand1"},
    {"text", "xterm"},               {"not-allowed", "X_cursor"},  {"crosshair", "crosshair"},
    {"crosshair", "crosshair"},      {"ns-resize", "sb_v_double_arrow"}, {"crosshair", "crosshair"},
    {"ew-resize", "sb_h_double_arrow"}, {"n-resize", "top_side"},  {"default", "left_ptr"},
    {nullptr, nullptr},              {"pointer", "hand2"},         {"grabbing", "fleur"},
    {"copy", "plus"},                {"alias", "left_ptr"}};

void* desktopCursor(const StandardName& names)
{
    if (void* cursor = platform::gui::namedCursor(names.name))
        return cursor;
    return platform::gui::namedCursor(names.core);
}

GP::Point clampedHotSpot(const Picture& picture, int x, int y)
{
    const int width = picture.getWidth();
    const int height = picture.getHeight();
    // A -1 in either coordinate centres both: for a 32 by 32 picture, (-1, 5) gives (16, 16).
    // Otherwise a coordinate outside the picture moves to the last column or row, so x = 40
    // becomes 31.
    if (x == -1 || y == -1) {
        x = width / 2;
        y = height / 2;
    }
    if (x < 0 || x > width - 1)
        x = width - 1;
    if (y < 0 || y > height - 1)
        y = height - 1;
    return {x, y};
}

void* platformCursorOf(const Picture& picture, GP::Point hotSpot)
{
    if (!platform::gui::isAvailable() || picture.getData() == nullptr)
        return nullptr;
    const std::size_t count = std::size_t(picture.getWidth()) * std::size_t(picture.getHeight());
    std::vector<std::uint32_t> pixels(picture.getData(), picture.getData() + count);
    // Pixels without an alpha channel get full opacity in the copy; the picture's own data stays
    // unchanged.
    if (!picture.hasAlphaChannel())
        for (std::uint32_t& p : pixels)
            p |= 0xFF000000u;
    return platform::gui::pixelCursor(pixels.data(), picture.getWidth(), picture.getHeight(), hotSpot.x,
                                      hotSpot.y);
}

} // namespace

// Only takes addresses, so the handles don't depend on registerDefaultCursors having run and don't
// change when the slots are filled or emptied.
const std::array<void*, CursorSupport::eNumStdCursors> CursorManager::s_hStdCursors = [] {
    std::array<void*, CursorSupport::eNumStdCursors> handles{};
    for (std::size_t i = 0; i < handles.size(); ++i)
        handles[i] = &s_standard[i];
    return handles;
}();

void CursorManager::registerDefaultCursors()
{
    if (s_registered)
        return;
    // Set before the GUI check, so isInitialized() is true even without a GUI and a second call
    // returns early.
    s_registered = true;
    if (!platform::gui::isAvailable())
        return;
    for (int i = 0; i < CursorSupport::eNumStdCursors; ++i) {
        if (i == CursorSupport::eBlank)
            continue;
        s_standard[i].platform = desktopCursor(kStandardNames[i]);
    }
    Picture blank;
    // With the alpha channel on and the pixels cleared to 0, the cursor is fully transparent.
    blank.setSize(16, 16, true);
    blank.setAlphaChannel(true);
    blank.clear(0);
    s_standard[CursorSupport::eBlank].platform = platformCursorOf(blank, {0, 0});
}

void CursorManager::destroyDefaultCursors()
{
    platform::gui::releaseCursor(s_standard[CursorSupport::eBlank].platform);
    // Nulled so that the loop in deInit doesn't release the same cursor again.
    s_standard[CursorSupport::eBlank].platform = nullptr;
}

void CursorManager::deInit()
{
    if (!s_registered)
        return;
    destroyDefaultCursors();
    for (CursorObject& cursor : s_standard) {
        platform::gui::releaseCursor(cursor.platform);
        cursor.platform = nullptr;
    }
    s_registered = false;
}

bool CursorManager::isInitialized() noexcept
{
    return s_registered;
}

void* CursorManager::createCursorFromPicture(const Picture& picture, int x, int y)
{
    if (picture.getWidth() <= 0 || picture.getHeight() <= 0)
        return nullptr;
    auto* cursor = new CursorObject;
    cursor->hotSpot = clampedHotSpot(picture, x, y);
    cursor->platform = platformCursorOf(picture, cursor->hotSpot);
    return cursor;
}

void CursorManager::releaseCursor(void* cursor)
{
    auto* object = static_cast<CursorObject*>(cursor);
    // Standard handles point into s_standard and weren't allocated with new, so they must not be
    // deleted; deInit releases their platform cursors.
    if (object == nullptr || (object >= s_standard && object < s_standard + CursorSupport::eNumStdCursors))
        return;
    platform::gui::releaseCursor(object->platform);
    delete object;
}

GP::Point CursorManager::getHotSpot(const void* cursor) noexcept
{
    return cursor != nullptr ? static_cast<const CursorObject*>(cursor)->hotSpot : GP::Point{};
}

void* CursorManager::getPlatformCursor(const void* cursor) noexcept
{
    return cursor != nullptr ? static_cast<const CursorObject*>(cursor)->platform : nullptr;
}

void CursorManager::setSystemCursor(void* cursor)
{
    if (!platform::gui::isAvailable())
        return;
    // Null stands for the standard arrow, which is what resetSystemCursor relies on.
    platform::gui::showCursorNow(getPlatformCursor(cursor != nullptr ? cursor : s_hStdCursors[CursorSupport::eArrow]));
}

void CursorManager::resetSystemCursor()
{
    setSystemCursor(nullptr);
}

void WindowBase::setCursor(void* cursor)
{
    // The handle is kept even without a screen window. Null is passed on as a null platform
    // cursor, not replaced by the arrow as in setSystemCursor.
    m_cursor = cursor;
    if (auto* screen = static_cast<platform::gui::NativeWindow*>(getScreenWindow()))
        screen->setCursor(CursorManager::getPlatformCursor(cursor));
}

} // namespace OV::UIA
