/*
 * Gives a control or form scrolling by inheritance: the owner derives from the pane and answers
 * eight pure virtual calls, and the pane keeps the geometry, the look and the scroll position.
 * Settings arrive through setters or from a stream, and recalcLayout and recalcScrollbarHandles
 * turn them, together with the total size, into the rectangles that drawing and input share. Input
 * enters through handleScrollablePaneEvent and is tracked as one work mode at a time in
 * m_workMode. Scrolling comes together in setOrigin, so whoever needs the current position reads
 * the origin and keeps no copy.
 */
#pragma once
// OV::QGL::DETAIL::ScrollablePane: the scroll machinery that scrollable controls and forms mix in
// as a second base: two bars (track and handle), four buttons acting as arrows or zoom buttons,
// four extra arrows for the layout with both, the bottom-right corner, three sets of borders, the
// work area and the origin that moves the content (content point p shows at p + origin; both
// components are 0 or negative). Coordinates are the owner's, the owner rectangle is bound at
// construction and must outlive the pane. What the pane cannot do itself (content size, capture,
// timers, invalidation, pictures) it asks of the owner through the pure operations. The input
// side (presses, handle drags, repeat timer, wheel, zoom hand-over) is handleScrollablePaneEvent.
// Main thread only.

#include <cstdint>

#include "gp/Point.h"
#include "gp/Region.h"
#include "qgl/PanelItem.h"

namespace OV::GP {
class Stream;
}

namespace OV::UIA {
// Forward declarations are enough here because the class takes these types by pointer or
// reference; a source file that uses their members includes the definitions.
class Picture;
struct MouseButtonEventData;
struct MouseMoveEventData;
struct MouseWheelEventData;
} // namespace OV::UIA

namespace OV::QGL {

class ResourceManager;

namespace DETAIL {

// Meant to be a second base, never a free-standing object. No virtual destructor is declared, so
// an owner is destroyed through its own type or its other base, not through a ScrollablePane
// pointer.
class ScrollablePane {
public:
    enum eScrollBarVisibility : std::uint32_t { eNever = 0, eAuto = 1, eAlways = 2 };
    // eZoomAndArrows is eArrows and eZoom combined (1 | 2 = 3). In that layout the four regular
    // buttons cannot serve as both kinds, which is what the extra arrows are for.
    enum eLayout : std::uint32_t { eNoButtons = 0, eArrows = 1, eZoom = 2, eZoomAndArrows = 3 };
    // What the current press is doing: 1 and 2 drag a handle, 3 to 10 scroll in steps, 11 to 14
    // zoom. eIdle is the resting value of m_workMode, while eNoStep is the start value of
    // m_cachedStepMode.
    enum eWorkMode : std::uint32_t {
        eIdle = 0,
        eDragHorz = 1,
        eDragVert = 2,
        eColumnLeft = 3,
        eColumnRight = 4,
        eLineUp = 5,
        eLineDown = 6,
        ePageLeft = 7,
        ePageRight = 8,
        ePageUp = 9,
        ePageDown = 10,
        eZoomInHorz = 11,
        eZoomOutHorz = 12,
        eZoomInVert = 13,
        eZoomOutVert = 14,
        eNoStep = 15,
    };

    // A visible part: its panel item and its rectangle.
    struct tPartItem {
        PanelItem item;
        GP::Rect rect;
    };

    // read refuses any other number, so a change to the record's layout needs a new value here and
    // a matching change in read, or records stored earlier no longer load.
    static constexpr std::uint32_t kRecordVersion = 1;
    // Used when a pane's own navigation-buttons position is 0.
    static std::uint32_t s_eDefaultNavButtonsPosition;
    // The pane whose settings applyStaticDefaultSetup copies.
    static ScrollablePane* s_pScrollablePaneDefaultSetup;

    // Binds a reference, so the argument must be an object with lasting storage; a temporary would
    // also compile but be gone after the call. ScrollableForm keeps its viewport in a base listed
    // ahead of the pane, because bases are constructed in the order they are listed.
    explicit ScrollablePane(const GP::Rect& ownerRect);
    // A copy would stay bound to the source's owner rectangle, and assignment could not rebind the
    // reference.
    ScrollablePane(const ScrollablePane&) = delete;
    ScrollablePane& operator=(const ScrollablePane&) = delete;

    // The effective borders are virtual so that an owner can reserve extra room without altering
    // the stored setting. The plain getters such as getPaneBorderTop return the stored value, so
    // the two can differ in a derived class.
    virtual int getEffPaneBorderTop() const { return m_paneBorderTop; }
    virtual int getEffPaneBorderBottom() const { return m_paneBorderBottom; }
    virtual int getEffPaneBorderLeft() const { return m_paneBorderLeft; }
    virtual int getEffPaneBorderRight() const { return m_paneBorderRight; }
    // With clamp false the point is limited to the content first; a changed origin recomputes the
    // handles and invalidates.
    virtual void setOrigin(GP::Point origin, bool asIs);
    virtual void setMouseCapture() = 0;
    virtual bool hasMouseCapture() const = 0;
    virtual bool releaseMouseCapture() = 0;
    virtual void setTimer(unsigned int id, unsigned int period) = 0;
    virtual void deleteTimer(unsigned int id) = 0;
    // Reports the size of the whole content, not of the visible part. Both values come back
    // through the references, so an implementation has to set both.
    virtual void getTotalSize(int& width, int& height) const = 0;
    // The fallback of 10 serves owners without natural rows or columns; an owner that has them
    // overrides these two.
    virtual int getLineHeight() const { return 10; }
    virtual int getColumnWidth() const { return 10; }
    virtual void recalcLayout();
    // Separate from recalcLayout because a changed origin moves the handles while tracks, buttons
    // and work area stay where they are.
    virtual void recalcScrollbarHandles();
    virtual void invalidateScrollablePane() = 0;
    virtual bool setPanelItemPictureID(PanelItem& item, unsigned int id) = 0;
    virtual void drawScrollBar(UIA::Picture& picture, bool vertical);
    virtual void drawButtons(UIA::Picture& picture, bool vertical);
    virtual void drawRightBottom(UIA::Picture& picture);
    // The zoom operations do nothing by default and answer false, so an owner that chooses a
    // layout with zoom buttons has to override those it supports.
    virtual bool zoomRequestHorz(float) { return false; }
    virtual bool zoomRequestVert(float) { return false; }
    virtual bool zoomInHorz() { return false; }
    virtual bool zoomOutHorz() { return false; }
    virtual bool zoomInVert() { return false; }
    virtual bool zoomOutVert() { return false; }
    virtual void finishZoom() {}
    // The default ignores the mode and returns the stored step, so m_scrollStep must already
    // belong to the current mode. An override can answer for each mode directly.
    virtual GP::Point getScrollStepSize(eWorkMode) const { return m_scrollStep; }
    virtual void onStartScrolling(eWorkMode) {}
    virtual void onEndScrolling() {}
    virtual void initScrollablePane(ResourceManager* resources);
    virtual void deInitScrollablePane(ResourceManager* resources);

    // The source is a plain static pointer that owns nothing, so the pane it names has to be alive
    // when this is called.
    void applyStaticDefaultSetup();
    // The pane record; false for a version other than 1 (nothing more is read) or a bad stream.
    bool read(GP::Stream& stream);
    // The version has to lead the record, since read decides on it before taking anything else;
    // the remaining fields must follow in the order read expects.
    bool write(GP::Stream& stream) const;

    void setPaneBorderLeft(int v);
    void setPaneBorderTop(int v);
    void setPaneBorderRight(int v);
    void setPaneBorderBottom(int v);
    void setPaneBordersAll(int v);
    void setWorkAreaBorderLeft(int v);
    void setWorkAreaBorderTop(int v);
    void setWorkAreaBorderRight(int v);
    void setWorkAreaBorderBottom(int v);
    void setWorkAreaBordersAll(int v);
    void setSBBorderLeft(int v);
    void setSBBorderTop(int v);
    void setSBBorderRight(int v);
    void setSBBorderBottom(int v);
    void setSBBordersAll(int v);
    void setSBWorkAreaDist(int v);
    void setSBHandleOffset(const GP::Point& offset);
    void setLayout(eLayout layout);
    void setVertScrollbarVisibility(eScrollBarVisibility visibility);
    void setHorzScrollbarVisibility(eScrollBarVisibility visibility);
    // In these setter names FG stands for the handle and BG for the track behind it.
    void setHorzScrollbarFGDrawMode(eDrawMode mode) { setItemDrawMode(m_horzHandle, mode); }
    void setHorzScrollbarBGDrawMode(eDrawMode mode) { setItemDrawMode(m_horzTrack, mode); }
    void setVertScrollbarFGDrawMode(eDrawMode mode) { setItemDrawMode(m_vertHandle, mode); }
    void setVertScrollbarBGDrawMode(eDrawMode mode) { setItemDrawMode(m_vertTrack, mode); }
    void setHorzZISLBtnDrawMode(eDrawMode mode) { setItemDrawMode(m_zisl, mode); }
    void setHorzZOSRBtnDrawMode(eDrawMode mode) { setItemDrawMode(m_zosr, mode); }
    void setVertZISUBtnDrawMode(eDrawMode mode) { setItemDrawMode(m_zisu, mode); }
    void setVertZOSDBtnDrawMode(eDrawMode mode) { setItemDrawMode(m_zosd, mode); }
    void setBottomRightAreaDrawMode(eDrawMode mode) { setItemDrawMode(m_corner, mode); }
    void setHorzScrollbarFGPictureID(unsigned int id) { setItemPictureID(m_horzHandle, id); }
    void setHorzScrollbarBGPictureID(unsigned int id) { setItemPictureID(m_horzTrack, id); }
    void setVertScrollbarFGPictureID(unsigned int id) { setItemPictureID(m_vertHandle, id); }
    void setVertScrollbarBGPictureID(unsigned int id) { setItemPictureID(m_vertTrack, id); }
    void setHorzZISLBtnPictureID(unsigned int id) { setItemPictureID(m_zisl, id); }
    void setHorzZOSRBtnPictureID(unsigned int id) { setItemPictureID(m_zosr, id); }
    void setVertZISUBtnPictureID(unsigned int id) { setItemPictureID(m_zisu, id); }
    void setVertZOSDBtnPictureID(unsigned int id) { setItemPictureID(m_zosd, id); }
    void setBottomRightAreaPictureID(unsigned int id) { setItemPictureID(m_corner, id); }
    // Single colours can be set for the two tracks and the corner; the handles have no setter per
    // bar and go through setScrollbarFGColor.
    void setHorzScrollbarBGColor(unsigned int colour) { setItemColour(m_horzTrack, colour); }
    void setVertScrollbarBGColor(unsigned int colour) { setItemColour(m_vertTrack, colour); }
    void setBottomRightAreaColor(unsigned int colour) { setItemColour(m_corner, colour); }
    // Store only.
    void setScrollbarFGColor(unsigned int colour);
    void setScrollbarFGDrawMode(eDrawMode mode);
    void setScrollbarBGDrawMode(eDrawMode mode);
    void setScrollbarWidth(int width);
    void setScrollbarWidthAndRecalc(int width);
    void recalcMinScrollbarHandleSizes();

    // Takes the mode whose step is wanted, not a size; the size ends up in m_scrollStep.
    void setScrollStepSize(eWorkMode mode);
    void drawScrollablePane(UIA::Picture& picture, const GP::Region& update);
    static void drawFrame(UIA::Picture& picture, const GP::Rect& rect, unsigned int colour);
    void drawZoomInButton(UIA::Picture& picture, const GP::Rect& rect, unsigned int colour, bool pressed);
    void drawZoomOutButton(UIA::Picture& picture, const GP::Rect& rect, unsigned int colour, bool pressed);

    // Input: timer (2), button (1000), move (1002), wheel (1003) and cancel (100001); true when
    // consumed.
    bool handleScrollablePaneEvent(unsigned int eventId, void* eventData);
    bool startWorkMode(const UIA::MouseButtonEventData* data);
    bool onMouseMove(const UIA::MouseMoveEventData* data);
    // Needs no event data, so it can close a work mode on a cancel as well as on a button release.
    bool endWorkMode();
    bool onMouseWheel(const UIA::MouseWheelEventData* data);

    // Holds no useful area until the first layout has run.
    const GP::Rect& getWorkArea() const noexcept { return m_workArea; }
    // Returns a copy that later scrolling does not change, unlike the reference from getOriginRef.
    GP::Point getOrigin() const noexcept { return m_origin; }
    // For views that follow the origin as it changes (a list's embedded form).
    const GP::Point& getOriginRef() const noexcept { return m_origin; }
    bool isHorzScrollbarShown() const noexcept { return m_horzShown; }
    bool isVertScrollbarShown() const noexcept { return m_vertShown; }
    eWorkMode getWorkMode() const noexcept { return m_workMode; }
    eLayout getLayout() const noexcept { return m_layout; }
    // The width has no member of its own and is read off the vertical track: left 183 and right
    // 197 give 14.
    int getScrollbarWidth() const noexcept { return m_vertTrack.rect.right - m_vertTrack.rect.left; }
    std::uint32_t getWheelMode() const noexcept { return m_wheelMode; }
    void setWheelMode(std::uint32_t mode) noexcept { m_wheelMode = mode; }
    // Like its neighbours for the wheel and the corner, this only stores. Nothing is laid out or
    // redrawn here, so a caller that changes it on a visible pane asks for recalcLayout itself.
    void setNavButtonsPosition(std::uint32_t position) noexcept { m_navButtonsPosition = position; }
    void setBottomRightAreaMode(std::uint32_t mode) noexcept { m_bottomRightMode = mode; }
    // Stored as given, without a range check.
    void setFineDragFactors(float horizontal, float vertical) noexcept
    {
        m_fineDragHorz = horizontal;
        m_fineDragVert = vertical;
    }
    int getPaneBorderLeft() const noexcept { return m_paneBorderLeft; }
    int getPaneBorderTop() const noexcept { return m_paneBorderTop; }
    int getPaneBorderRight() const noexcept { return m_paneBorderRight; }
    int getPaneBorderBottom() const noexcept { return m_paneBorderBottom; }
    int getWorkAreaBorderLeft() const noexcept { return m_workBorderLeft; }
    int getWorkAreaBorderTop() const noexcept { return m_workBorderTop; }
    int getWorkAreaBorderRight() const noexcept { return m_workBorderRight; }
    int getWorkAreaBorderBottom() const noexcept { return m_workBorderBottom; }
    int getSBBorderLeft() const noexcept { return m_sbBorderLeft; }
    int getSBBorderTop() const noexcept { return m_sbBorderTop; }
    int getSBBorderRight() const noexcept { return m_sbBorderRight; }
    int getSBBorderBottom() const noexcept { return m_sbBorderBottom; }

    const tPartItem& horzHandle() const noexcept { return m_horzHandle; }
    const tPartItem& horzTrack() const noexcept { return m_horzTrack; }
    const tPartItem& vertHandle() const noexcept { return m_vertHandle; }
    const tPartItem& vertTrack() const noexcept { return m_vertTrack; }
    const tPartItem& zislButton() const noexcept { return m_zisl; }
    const tPartItem& zosrButton() const noexcept { return m_zosr; }
    const tPartItem& zisuButton() const noexcept { return m_zisu; }
    const tPartItem& zosdButton() const noexcept { return m_zosd; }
    const tPartItem& cornerArea() const noexcept { return m_corner; }
    const tPartItem& extraUpArrow() const noexcept { return m_extraUp; }
    const tPartItem& extraDownArrow() const noexcept { return m_extraDown; }
    const tPartItem& extraLeftArrow() const noexcept { return m_extraLeft; }
    const tPartItem& extraRightArrow() const noexcept { return m_extraRight; }
    // Writable access to the handles. Changes made this way bypass setters such as
    // setVertScrollbarFGDrawMode, so the caller sees to the redraw, and a rectangle set here lasts
    // only until the handles are next recomputed.
    tPartItem& vertHandleItem() noexcept { return m_vertHandle; }
    tPartItem& horzHandleItem() noexcept { return m_horzHandle; }

    // Owners that want buttons as large as their pictures set this directly.
    bool m_bSizeButtonsFromPictures = false;

protected:
    // Both are rebuilt by the pane's own layout: they are meaningful after the first layout only.
    const GP::Rect& m_ownerRect;

private:
    void changed();
    void setItemDrawMode(tPartItem& item, eDrawMode mode);
    void setItemPictureID(tPartItem& item, unsigned int id);
    void setItemColour(tPartItem& item, unsigned int colour);
    // Takes the field by reference so that one body can serve any of the border members.
    void setBorder(int& field, int v);
    void layoutButtons();
    void stepOnce();
    // Thirteen is the nine parts from m_horzHandle to m_corner plus the four extra arrows. The two
    // groups have integer fields between them, so the members do not form one array.
    tPartItem* items13();
    template <class F>
    void forEachItem(F f);

    tPartItem m_horzHandle;
    tPartItem m_horzTrack;
    tPartItem m_vertHandle;
    tPartItem m_vertTrack;
    tPartItem m_zisl;
    tPartItem m_zosr;
    tPartItem m_zisu;
    tPartItem m_zosd;
    tPartItem m_corner;
    int m_sbBorderLeft = 3;
    int m_sbBorderTop = 3;
    int m_sbBorderRight = 3;
    int m_sbBorderBottom = 3;
    int m_sbWorkAreaDist = 3;
    GP::Point m_handleOffset{2, 2};
    tPartItem m_extraLeft;
    tPartItem m_extraRight;
    tPartItem m_extraUp;
    tPartItem m_extraDown;
    eLayout m_layout = eNoButtons;
    eScrollBarVisibility m_vertVisibility = eAuto;
    eScrollBarVisibility m_horzVisibility = eAuto;
    std::uint32_t m_bottomRightMode = 1;
    std::uint32_t m_navButtonsPosition = 0;
    std::uint32_t m_wheelMode = 1;
    float m_fineDragHorz = 0.1f;
    float m_fineDragVert = 0.1f;
    GP::Rect m_workArea;
    // Added to a content point to place it: with an origin y of -100, content row 120 shows at 20.
    // Change it through setOrigin, which keeps the handles in step.
    GP::Point m_origin;
    // Wheel travel too small for a whole unit, kept for the next event so that slow turning is not
    // lost: 2.5 units move the content by 2 and leave 0.5.
    float m_wheelRemainderX = 0.f;
    float m_wheelRemainderY = 0.f;
    eWorkMode m_workMode = eIdle;
    // Names the mode m_scrollStep was worked out for. It starts at eNoStep, which matches no real
    // mode, so the first step cannot mistake the initial value for a computed one.
    eWorkMode m_cachedStepMode = eNoStep;
    // Whether each bar is in fact shown, as opposed to the visibility settings, where eAuto leaves
    // that open until layout.
    bool m_horzShown = false;
    bool m_vertShown = false;
    bool m_zoomDrag = false;
    bool m_fineDrag = false;
    // Pointer position and origin as a drag began. With both, each move can be worked out from the
    // start instead of from the previous move, so rounding does not add up.
    std::int32_t m_dragStartX = 0;
    std::int32_t m_dragStartY = 0;
    GP::Point m_dragStartOrigin;
    GP::Point m_scrollStep;
    GP::Point m_clickPoint;
    std::int32_t m_repeatCountdown = 0;
    // Lower limits that keep a handle large enough to grab. Showing 100 of 10000 units on a track
    // of 100 would give a proportional handle of 1; the limit makes it 4.
    // recalcMinScrollbarHandleSizes can replace these start values.
    std::int32_t m_minHandleWidth = 4;
    std::int32_t m_minHandleHeight = 4;
    int m_paneBorderLeft = 0;
    int m_paneBorderTop = 0;
    int m_paneBorderRight = 0;
    int m_paneBorderBottom = 0;
    int m_workBorderLeft = 0;
    int m_workBorderTop = 0;
    int m_workBorderRight = 0;
    int m_workBorderBottom = 0;
};

} // namespace DETAIL
} // namespace OV::QGL
