#pragma once
// One open level of a path-addressed menu: a one-column list whose rows are the children of one
// node of its popup's entry tree, read live on every query. Hovering highlights a row and arms
// the delayed opening of its sub-menu; a release or Return chooses the entry; the arrow keys move
// the highlight and step into and out of sub-menus. Levels live in their popup's inner form, with
// their depth as control id, and are created afresh for every opening. Main thread.

#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/Menus/MenuEntry.h"
#include "qgl/PanelItem.h"

#include <cstdint>

namespace OV::QGL {

class PictureManager;
class PopupMenuControlBase;

namespace DETAIL {

template <class ListT>
class MenuControl;

template <>
class MenuControl<ListControlDefImpl> : public ListControlDefImpl {
public:
    MenuControl(PopupMenuControlBase& popup, const MenuPath& path, int indexOffset);
    ~MenuControl() override;

    // The entry of a row; null for a row outside the node's children.
    MenuEntry* getMenuEntry(int row) const;
    MenuPath getEntryPath(int row) const;

    void setOrigin(GP::Point origin, bool asIs) override;
    bool releaseMouseCapture() override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void invalidate(std::uint32_t aspects = 0) override;
    using ListControlDefImpl::setMouseCapture;
    int getNumCols() const override { return 1; }
    int getNumRows() const override;
    bool hasHeader() const override { return false; }
    bool isRowResizable(int) const override { return true; }
    void setRowSelected(int row, bool selected) override;
    bool getRowSelected(int row) const override { return row == m_iHighlightedRow; }
    void getCellValue(int row, int column, AlphaNumericalValue& value) override;
    const std::string& getHeaderText(int) override { return m_cellValue.getString(); }
    eCellType getCellType(int) const override { return eCellDisplay; }
    bool getRowEnabled(int row) const override;

    PopupMenuControlBase& getPopup() const noexcept { return m_popup; }
    const MenuPath& getListPath() const noexcept { return m_listPath; }
    int getIndexOffset() const noexcept { return m_iIndexOffset; }
    int getHighlightedRow() const noexcept { return m_iHighlightedRow; }
    bool isInMouseCapture() const noexcept { return m_bInMouseCapture; }
    GP::Point getLastMousePos() const noexcept { return m_ptLastMousePos; }

protected:
    // Removes the open levels below this one.
    void closeDeeperLevels();
    bool isChoosable(int row) const;
    // The menu cases of onEvent; false hands the event to the list.
    bool onMenuEvent(std::uint32_t eventId, void* eventData, bool& handled);
    bool onMenuKey(std::uint32_t code);
    void moveHighlight(bool up);

    AlphaNumericalValue m_cellValue;
    PopupMenuControlBase& m_popup;
    int m_iHighlightedRow = -1;
    MenuPath m_listPath;
    int m_iIndexOffset = 0;
    bool m_bInMouseCapture = false;
    // (-1, -1) before the first move; kArmed once the pointer has moved far enough.
    GP::Point m_ptLastMousePos{-1, -1};
    static constexpr GP::Point kArmed{-16, -16};
};

// The level the popup menu controls create: check-box, sub-menu-arrow and separator pictures in
// the cells, computed marks where a picture is missing.
class StandardMenuControl : public MenuControl<ListControlDefImpl> {
public:
    StandardMenuControl(PopupMenuControlBase& popup, const MenuPath& path, int indexOffset);
    ~StandardMenuControl() override;

    void onInit(Form* form) override;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    using ListControlDefImpl::onDraw;
    void onDestroy() override;
    void drawListCell(OV::UIA::Picture& picture, int row, int column, const OV::GP::Rect& rect) override;

    bool setCheckBoxPictureID(unsigned int id, PictureManager* pictures);
    bool setSubMenuPictureID(unsigned int id, PictureManager* pictures);
    void setSeparatorDrawMode(eDrawMode mode);
    void setSeparatorPictureID(unsigned int id);
    // Font ids only; they load when the level is initialised in its form.
    void setMenuFontIDs(unsigned int standard, unsigned int disabled, unsigned int selected);
    void setCheckBoxOffset(int x, int y) noexcept
    {
        m_iCheckBoxOffsetX = x;
        m_iCheckBoxOffsetY = y;
    }
    void setSubMenuPictureSpacing(int spacing) noexcept { m_iSubMenuPictureSpacing = spacing; }
    void setSubMenuPictureOffsetY(int offset) noexcept { m_iSubMenuPictureOffsetY = offset; }

    bool hasCheckBoxEntries() const noexcept { return m_bHasCheckBoxEntries; }
    bool hasSubMenuEntries() const noexcept { return m_bHasSubMenuEntries; }
    const PanelItem& separatorItem() const noexcept { return m_separatorItem; }

private:
    using PictureRef = ResourceRef<UIA::Picture, PictureManager>;
    static bool setPicture(PictureRef& ref, unsigned int id, PictureManager* pictures);
    void drawSubMenuMark(OV::UIA::Picture& picture, const MenuEntry& entry, const OV::GP::Rect& rect);
    void drawCheckBoxMark(OV::UIA::Picture& picture, const CheckboxMenuEntry& entry, const OV::GP::Rect& rect);

    PictureRef m_refCheckBoxPicture;
    PictureRef m_refSubMenuPicture;
    PanelItem m_separatorItem;
    bool m_bHasCheckBoxEntries = false;
    bool m_bHasSubMenuEntries = false;
    int m_iCheckBoxOffsetX = 0;
    int m_iCheckBoxOffsetY = 0;
    int m_iSubMenuPictureSpacing = 0;
    int m_iSubMenuPictureOffsetY = 0;
};

} // namespace DETAIL
} // namespace OV::QGL
