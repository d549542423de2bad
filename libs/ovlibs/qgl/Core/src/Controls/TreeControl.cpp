#include "qgl/Controls/TreeControl.h"
#include "Detail/RectMath.h"

#include "gp/Stream.h"
#include "gp/UtfConvert.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "uia/DragDrop.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

#include <algorithm>

namespace OV::QGL {

using OV::GP::Point;
using OV::GP::Rect;

namespace {

using DETAIL::contains;

} // namespace

TreeControl::TreeControl()
{
    m_nodeItem.setDrawMode(eDrawNothing);
    m_nodeItem.setSelectedColour(0x80FFFFFF);
    m_nodeItem.setTextBorderLeft(1);
    m_nodeItem.setTextBorderTop(1);
    m_nodeItem.setTextBorderRight(1);
    m_nodeItem.setTextBorderBottom(1);
    m_nodeItem.setVertAlignment(eAlignCenter);
    m_background.setDrawMode(eDrawNothing);
    m_background.setColour(0xFFB0B0B0);
    m_root.text = "<root>";
    m_root.expanded = true;
    setPaneBordersAll(3);
    ScrollablePane::recalcLayout();
    invalidateScrollablePane();
    applyStaticDefaultSetup();
}

TreeControl::~TreeControl()
{
    for (Node* child : m_root.children)
        deleteNode(child);
    m_root.children.clear();
    m_root.populated = false;
}

Control* TreeControl::createControl()
{
    return new TreeControl;
}

const char* TreeControl::getClassID()
{
    return "Tree View";
}

void TreeControl::deleteNode(Node* node)
{
    for (Node* child : node->children)
        deleteNode(child);
    delete node;
}

// --- nodes ------------------------------------------------------------------------------------

TreeControl::Node* TreeControl::addSubNode(Node& parent, const char* text, void* userData, bool sorted, Node* after)
{
    auto* node = new Node;
    node->text = text != nullptr ? text : "";
    node->userData = userData;
    node->parent = &parent;
    node->depth = parent.depth + 1;
    std::vector<Node*>& children = parent.children;
    auto less = [](const std::string& a, const std::string& b) { return GP::wstrcmpc(a.c_str(), b.c_str(), false) < 0; };
    auto at = children.end();
    if (sorted) {
        if (!children.empty() && less(node->text, children.front()->text)) {
            at = children.begin();
        } else {
            for (std::size_t i = 0; i + 1 < children.size(); ++i) {
                if (!less(node->text, children[i]->text) && less(node->text, children[i + 1]->text)) {
                    at = children.begin() + std::ptrdiff_t(i) + 1;
                    break;
                }
            }
        }
    } else if (after == &parent) {
        at = children.begin();
    } else if (after != nullptr) {
        auto found = std::find(children.begin(), children.end(), after);
        if (found != children.end())
            at = found + 1;
    }
    try {
        children.insert(at, node);
    } catch (...) {
        delete node;
        throw;
    }
    return node;
}

void TreeControl::deleteSubNodes(Node& node)
{
    for (Node* child : node.children)
        deleteNode(child);
    node.children.clear();
}

bool TreeControl::notify(std::uint32_t id, std::uint32_t cause, void* causeData, Point point, Node* node)
{
    TreeControlEventData data;
    data.eventId = cause;
    data.eventData = causeData;
    data.point = point;
    data.node = node;
    return notifyListeners(id, &data, false);
}

void TreeControl::expandNode(Node& node)
{
    if (node.expanded)
        return;
    node.expanded = true;
    notify(100108, 0, nullptr, {}, &node);
    invalidate(0);
}

void TreeControl::collapseNode(Node& node)
{
    for (Node* child : node.children)
        collapseNode(*child);
    if (!node.expanded)
        return;
    node.expanded = false;
    notify(100109, 0, nullptr, {}, &node);
    invalidate(0);
}

void TreeControl::deselectAll(Node& node, std::uint32_t cause, void* causeData, Point point, bool notifyEach)
{
    if (node.selected) {
        node.selected = false;
        if (notifyEach)
            notify(100107, cause, causeData, point, &node);
    }
    for (Node* child : node.children)
        deselectAll(*child, cause, causeData, point, notifyEach);
}

void TreeControl::setSelectedNode(Node* node)
{
    if (node == nullptr || !node->enabled)
        return;
    deselectAll(m_root, 0, nullptr, {}, false);
    node->selected = true;
    invalidate(0);
}

TreeControl::Node* TreeControl::getSelectedNode()
{
    std::vector<Node*> selected;
    getSelectedNodes(selected, m_root);
    return selected.empty() ? nullptr : selected.front();
}

void TreeControl::getSelectedNodes(std::vector<Node*>& out, Node& from)
{
    if (from.selected)
        out.push_back(&from);
    for (Node* child : from.children)
        getSelectedNodes(out, *child);
}

void TreeControl::getExpandedNodes(std::vector<Node*>& out, Node& from)
{
    if (from.expanded)
        out.push_back(&from);
    for (Node* child : from.children)
        getExpandedNodes(out, *child);
}

TreeControl::Node* TreeControl::getNextNode(Node& node)
{
    if (node.expanded && !node.children.empty())
        return node.children.front();
    for (Node* n = &node; n->parent != nullptr; n = n->parent) {
        std::vector<Node*>& siblings = n->parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), n);
        if (it != siblings.end() && it + 1 != siblings.end())
            return *(it + 1);
    }
    return nullptr;
}

TreeControl::Node* TreeControl::getPrevNode(Node& node)
{
    if (node.parent == nullptr)
        return nullptr;
    Node* previous = node.parent;
    for (Node* n = getNextNode(*node.parent); n != nullptr; n = getNextNode(*n)) {
        if (n == &node)
            return previous == &m_root ? nullptr : previous;
        previous = n;
        // The walk leaves the parent's branch without meeting the node.
        Node* up = n;
        while (up != nullptr && up != node.parent)
            up = up->parent;
        if (up == nullptr)
            return nullptr;
    }
    return nullptr;
}

int TreeControl::getYOffset(Node& from, Node& target, int y)
{
    if (&from == &target)
        return y;
    int row = y;
    bool found = false;
    auto walk = [&](auto& self, Node& node) -> void {
        for (Node* child : node.children) {
            if (found)
                return;
            row += getLineHeight();
            if (child == &target) {
                found = true;
                return;
            }
            if (showsChildren(*child))
                self(self, *child);
        }
    };
    if (showsChildren(from))
        walk(walk, from);
    return found ? row : 0;
}

unsigned TreeControl::getNumNodesVisible(const Node& node) const
{
    unsigned count = (&node == &m_root) ? (m_bShowRoot ? 1u : 0u) : 1u;
    if (showsChildren(node))
        for (const Node* child : node.children)
            count += getNumNodesVisible(*child);
    return count;
}

std::int32_t TreeControl::labelWidth(const Node& node) const
{
    const Font* font = m_nodeItem.getFontRef().get();
    if (font == nullptr)
        return 0;
    const std::string& label = node.label();
    return font->getStringWidth(label.c_str(), std::int32_t(label.size()));
}

int TreeControl::getWidestNode(const Node& node) const
{
    int widest = 0;
    if (m_nodeItem.getFontRef().get() != nullptr)
        widest = std::max(0, labelWidth(node) + m_iIndent * node.depth);
    if (showsChildren(node))
        for (const Node* child : node.children)
            widest = std::max(widest, getWidestNode(*child));
    return widest;
}

// --- layout -----------------------------------------------------------------------------------

std::int32_t TreeControl::iconWidth() const noexcept
{
    return m_pIcons != nullptr ? std::int32_t(m_pIcons->getAnimationWidth()) : 10;
}

int TreeControl::getLineHeight() const
{
    return m_iLineHeight + m_iLineSpacing;
}

void TreeControl::getTotalSize(int& width, int& height) const
{
    width = getWidestNode(m_root) + iconWidth() + m_iIconGap;
    height = int(getNumNodesVisible(m_root)) * getLineHeight();
}

void TreeControl::recalcLayout()
{
    ScrollablePane::recalcLayout();
}

void TreeControl::invalidate(std::uint32_t aspects)
{
    recalcLayout();
    Control::invalidate(aspects);
}

bool TreeControl::isTransparent() const
{
    switch (m_background.getDrawMode()) {
    case eDrawColour: return (m_background.getColour() >> 24) < 0xFF;
    case eDrawPicture:
    case eDrawStretched: return m_background.getPicture() == nullptr || m_background.getPicture()->hasAlphaChannel();
    default: return true;
    }
}

// --- drawing ----------------------------------------------------------------------------------

void TreeControl::onDraw(OV::UIA::Picture& picture)
{
    m_background.draw(picture, m_position, 0, m_position);
    ScrollablePaneControl::onDraw(picture);
    const Point origin = picture.getOrigin();
    const bool clipping = picture.isClipping();
    const Rect oldClip = picture.getClipRect();
    const Rect& work = getWorkArea();
    Rect clip = work;
    if (clipping)
        clip = {std::max(clip.left, oldClip.left), std::max(clip.top, oldClip.top), std::min(clip.right, oldClip.right),
                std::min(clip.bottom, oldClip.bottom)};
    if (clip.isEmpty())
        clip = {clip.left, clip.top, clip.left, clip.top};
    picture.setClipRect(clip);
    struct Restore {
        OV::UIA::Picture& picture;
        Point origin;
        bool clipping;
        Rect clip;
        ~Restore()
        {
            picture.setOrigin(origin);
            if (clipping)
                picture.setClipRect(clip);
            else
                picture.resetClipRect();
        }
    } restore{picture, origin, clipping, oldClip};
    drawNodes(picture, work);
}

int TreeControl::drawNodes(OV::UIA::Picture& picture, const Rect& rect)
{
    int y = getWorkArea().top + getOrigin().y;
    if (m_bShowRoot)
        return y + drawNode(picture, m_root, y, rect);
    for (Node* child : m_root.children)
        if (child->enabled)
            y += drawNode(picture, *child, y, rect);
    return y;
}

int TreeControl::drawNode(OV::UIA::Picture& picture, Node& node, int y, const Rect& rect)
{
    const bool open = !node.children.empty() && showsChildren(node);
    const std::int32_t frame = open ? node.openIconIndex : node.iconIndex;
    if (y < rect.bottom && y + m_iLineHeight > rect.top)
        drawRow(picture, getWorkArea().left + getOrigin().x + m_iIndent * node.depth, y, frame, node);
    int next = y + getLineHeight();
    if (open)
        for (Node* child : node.children)
            next += drawNode(picture, *child, next, rect);
    return next - y;
}

void TreeControl::drawRow(OV::UIA::Picture& picture, int x, int y, std::int32_t frame, const Node& node)
{
    const Rect& work = getWorkArea();
    const Rect row{work.left, y, work.right, y + m_iLineHeight};
    const bool selected = node.selected && m_nodeItem.getDrawMode() != eDrawNothing;
    m_nodeItem.startDraw(picture, row, row, selected, &node == m_pDropTarget);
    m_nodeItem.PanelItem::draw(picture, row, std::uint32_t(m_nodeItem.getDrawState()), row);
    const std::int32_t bl = m_nodeItem.getTextBorderLeft();
    const std::int32_t br = m_nodeItem.getTextBorderRight();
    const std::int32_t bt = m_nodeItem.getTextBorderTop();
    const std::int32_t bb = m_nodeItem.getTextBorderBottom();
    if (frame == -1) {
        const Rect plus{x + bl, y + bt, row.right - br, row.bottom - bb};
        if (!plus.isEmpty())
            m_nodeItem.TextItem::draw(picture, plus, "+", false);
    } else if (m_pIcons != nullptr && std::uint32_t(frame) < std::max<std::uint32_t>(1, m_pIcons->getNumAnimations())) {
        picture.putPicture(x, y, *m_pIcons, std::uint32_t(frame));
    }
    const std::int32_t xt = x + iconWidth() + m_iIconGap + bl;
    const std::string& label = node.label();
    if (m_nodeItem.getDrawMode() == eDrawNothing && node.selected) {
        const Rect text{xt, y + bt, xt + labelWidth(node), row.bottom - bb};
        if (!text.isEmpty())
            m_nodeItem.TextItem::draw(picture, text, label.c_str(), true);
    } else {
        const Rect text{xt, y + bt, row.right - br, row.bottom - bb};
        if (!text.isEmpty())
            m_nodeItem.TextItem::draw(picture, text, label.c_str(), false);
    }
    m_nodeItem.endDraw(picture, row, row);
}

// --- hit testing and events -------------------------------------------------------------------

TreeControl::Node* TreeControl::findFromClickInt(Point point, Node& node, int& y, bool& onIcon)
{
    const Rect& work = getWorkArea();
    const int pitch = getLineHeight();
    if (point.y >= y && point.y < y + pitch) {
        const int x0 = work.left + getOrigin().x + m_iIndent * node.depth;
        const int left = m_bFullRowHit ? work.left : x0;
        const int right = m_bFullRowHit ? work.right : x0 + iconWidth() + m_iIconGap + labelWidth(node);
        if (point.x >= left && point.x < right) {
            onIcon = point.x >= x0 && point.x < x0 + iconWidth() + m_iIconGap;
            return &node;
        }
    }
    y += pitch;
    if (showsChildren(node))
        for (Node* child : node.children)
            if (Node* hit = findFromClickInt(point, *child, y, onIcon))
                return hit;
    return nullptr;
}

TreeControl::Node* TreeControl::findFromClick(Point point, bool& onIcon)
{
    onIcon = false;
    const Rect& work = getWorkArea();
    if (work.isEmpty() || !contains(work, point))
        return nullptr;
    int y = work.top + getOrigin().y;
    if (m_bShowRoot)
        return findFromClickInt(point, m_root, y, onIcon);
    for (Node* child : m_root.children)
        if (Node* hit = findFromClickInt(point, *child, y, onIcon))
            return hit;
    return nullptr;
}

bool TreeControl::onLButtonDown(Point point, bool shift, std::uint32_t eventId, void* eventData)
{
    bool onIcon = false;
    Node* node = findFromClick(point, onIcon);
    if (node == nullptr || !node->enabled)
        return false;
    if (onIcon) {
        node->expanded = !node->expanded;
        notify(node->expanded ? 100108 : 100109, eventId, eventData, point, node);
    } else if (node == &m_root) {
        deselectAll(m_root, eventId, eventData, point, true);
        m_bDragArmed = m_bDragEnabled;
    } else if (shift && m_bMultiSelect) {
        const bool was = node->selected;
        node->selected = !was;
        notify(was ? 100107 : 100106, eventId, eventData, point, node);
        m_bDragArmed = m_bDragEnabled;
    } else if (node->selected) {
        m_bDragArmed = m_bDragEnabled;
    } else {
        deselectAll(m_root, eventId, eventData, point, true);
        node->selected = true;
        notify(100106, eventId, eventData, point, node);
        m_bDragArmed = m_bDragEnabled;
    }
    invalidate(0);
    return true;
}

bool TreeControl::onLButtonDblClick(Point point, std::uint32_t eventId, void* eventData)
{
    bool onIcon = false;
    Node* node = findFromClick(point, onIcon);
    if (node == nullptr || !node->enabled || onIcon)
        return false;
    notify(node->expanded ? 100109 : 100108, eventId, eventData, point, node);
    node->expanded = !node->expanded;
    invalidate(0);
    return true;
}

bool TreeControl::onDragOver(void* eventData)
{
    if (!m_bDropEnabled || eventData == nullptr)
        return true;
    auto* request = static_cast<UIA::DragDropRequestEventData*>(eventData);
    const Point point{request->x, request->y};
    bool onIcon = false;
    Node* node = findFromClick(point, onIcon);
    const bool accepted = notify(100103, UIA::EventId::kDragRequest, eventData, point, node);
    Node* target = accepted ? node : nullptr;
    m_iAutoScrollStep = 0;
    const Rect& work = getWorkArea();
    if (contains(work, point)) {
        if (point.y < work.top + 16)
            m_iAutoScrollStep = 20 - (point.y - work.top);
        if (point.y > work.bottom - 16)
            m_iAutoScrollStep = (work.bottom - point.y) - 20;
    }
    if (target != m_pDropTarget) {
        m_pDropTarget = target;
        invalidate(0);
    }
    if (accepted)
        request->setDropEffect(this, 1);
    if (m_iAutoScrollStep != 0)
        request->addObserver(this);
    return true;
}

bool TreeControl::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId != UIA::EventId::kTimer) {
        if (handleScrollablePaneEvent(eventId, eventData) || Control::onEvent(eventId, eventData))
            return true;
    } else {
        handleScrollablePaneEvent(eventId, eventData);
        Control::onEvent(eventId, eventData);
    }
    switch (eventId) {
    case UIA::EventId::kTimer:
        if (m_iAutoScrollStep != 0) {
            const Point before = getOrigin();
            setOrigin({before.x, before.y + m_iAutoScrollStep}, false);
            if (getOrigin() == before)
                m_iAutoScrollStep = 0;
            invalidate(0);
        }
        return false;
    case UIA::EventId::kMouseButton: {
        auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
        if (mouse == nullptr)
            return false;
        const Point point{mouse->x, mouse->y};
        bool onIcon = false;
        notify(100101, eventId, eventData, point, findFromClick(point, onIcon));
        if (mouse->button != UIA::MouseButtonEventData::kLeft)
            return false;
        if (mouse->action == UIA::MouseButtonEventData::kPress)
            return onLButtonDown(point, (mouse->modifiers & UIA::Modifier::kShift) != 0, eventId, eventData);
        if (mouse->action == UIA::MouseButtonEventData::kDoubleClick)
            return onLButtonDblClick(point, eventId, eventData);
        m_bDragArmed = false;
        return false;
    }
    case UIA::EventId::kMouseMove:
        if (!m_bDragArmed)
            return false;
        m_bDragArmed = false;
        notify(100102, eventId, eventData, {}, nullptr);
        return true;
    case UIA::EventId::kMouseLeave:
        m_iAutoScrollStep = 0;
        m_bDragArmed = false;
        if (m_pDropTarget != nullptr) {
            m_pDropTarget = nullptr;
            invalidate(0);
        }
        return false;
    case UIA::EventId::kDragRequest: return onDragOver(eventData);
    case UIA::EventId::kDrop: {
        auto* drop = static_cast<UIA::DragEventData*>(eventData);
        notify(100104, eventId, eventData, drop != nullptr ? Point{drop->x, drop->y} : Point{}, m_pDropTarget);
        return true;
    }
    case UIA::EventId::kDragLeft:
        if (m_pDropTarget != nullptr) {
            m_pDropTarget = nullptr;
            invalidate(0);
        }
        m_iAutoScrollStep = 0;
        return true;
    default: return false;
    }
}

// --- life cycle and record --------------------------------------------------------------------

void TreeControl::onInit(Form* form)
{
    ScrollablePaneControl::onInit(form);
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    FontManager* fonts = form != nullptr ? form->getFontManager() : nullptr;
    m_nodeItem.init(pictures, fonts, false);
    if (pictures != nullptr && m_background.getPictureID() != 0)
        m_background.getPictureRef().alloc(pictures, false);
    if (pictures != nullptr && m_uIconsPictureID != 0 && m_pIcons == nullptr) {
        m_pIcons = pictures->allocResource(m_uIconsPictureID, false);
        if (m_pIcons != nullptr)
            m_pIcons->setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    }
    if (m_iLineHeight == 0) {
        const Font* font = m_nodeItem.getFontRef().get();
        m_iLineHeight = font != nullptr ? font->getCharHeight() : 10;
        m_iLineHeight = std::max(m_iLineHeight, m_pIcons != nullptr ? std::int32_t(m_pIcons->getAnimationHeight()) : 10);
    }
    invalidate(0);
}

void TreeControl::onDestroy()
{
    PictureManager* pictures = m_form != nullptr ? m_form->getPictureManager() : nullptr;
    FontManager* fonts = m_form != nullptr ? m_form->getFontManager() : nullptr;
    if (m_pIcons != nullptr && pictures != nullptr)
        pictures->releaseResource(m_uIconsPictureID);
    m_pIcons = nullptr;
    m_background.releasePicture(pictures);
    m_nodeItem.releasePicture(pictures);
    m_nodeItem.getSelectedFontRef().release(fonts);
    m_nodeItem.getDisabledFontRef().release(fonts);
    m_nodeItem.getFontRef().release(fonts);
    ScrollablePaneControl::onDestroy();
}

bool TreeControl::read(OV::GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    if (version > kResourceVersion) {
        Lib::reportInvalidVersion("Invalid Tree control resource version!");
        return false;
    }
    if (version < 2)
        return Lib::isStreamGood(stream);
    m_bMultiSelect = stream.readU8() != 0;
    // Sizes, held like every record coordinate so that the layout's sums stay inside int.
    m_iLineSpacing = Lib::recordCoordinate(stream.readS32());
    m_iIconGap = Lib::recordCoordinate(stream.readS32());
    m_iIndent = Lib::recordCoordinate(stream.readS32());
    m_uIconsPictureID = stream.readU32();
    if (version >= 5) {
        m_iLineHeight = Lib::recordCoordinate(std::int32_t(stream.readU32()));
        if (!m_nodeItem.read(stream) || !m_background.read(stream))
            return false;
        if (version >= 6 && !ScrollablePane::read(stream))
            return false;
        invalidate(0);
        return Lib::isStreamGood(stream);
    }
    m_nodeItem.setTextBorderLeft(1);
    m_nodeItem.setTextBorderTop(1);
    m_nodeItem.setTextBorderRight(1);
    m_nodeItem.setTextBorderBottom(1);
    const std::uint32_t background = stream.readU32();
    const std::uint32_t foreground = stream.readU32();
    const std::uint32_t selection = stream.readU32();
    stream.readU32();
    m_background.setColour(background);
    m_background.setDrawMode(background > 0xFFFFFF ? eDrawColour : eDrawNothing);
    m_nodeItem.setColour(foreground);
    setScrollbarFGColor(foreground);
    m_nodeItem.setSelectedColour(selection);
    if (version >= 3) {
        if (version == 4)
            stream.readU8();
        stream.readU32();
        std::uint32_t fontId = stream.readU32();
        if (fontId != 0)
            fontId += DETAIL::ResourceRefBase::s_uResourceImportOffset;
        FontManager* fonts = m_form != nullptr ? m_form->getFontManager() : nullptr;
        m_nodeItem.setFontID(fontId, fonts, false);
    }
    m_iLineHeight = 0;
    invalidate(0);
    return Lib::isStreamGood(stream);
}

bool TreeControl::write(OV::GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    stream.writeU32(kResourceVersion);
    stream.writeU8(m_bMultiSelect ? 1 : 0);
    stream.writeS32(m_iLineSpacing);
    stream.writeS32(m_iIconGap);
    stream.writeS32(m_iIndent);
    stream.writeU32(m_uIconsPictureID);
    stream.writeU32(std::uint32_t(m_iLineHeight));
    if (!m_nodeItem.write(stream) || !m_background.write(stream) || !ScrollablePane::write(stream))
        return false;
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
