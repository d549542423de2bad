/*
 * Keeps a hierarchy of nodes linked both ways, down through child pointers and up through a parent
 * pointer, starting at a root embedded in the control. Drawing, hit testing, measuring and the
 * collecting calls take a node as an argument, so they can work on a branch as well as on the
 * whole tree. Whether a branch counts as open is decided in one place, from the node's own flag
 * and a tree-wide override. The inline setters only store their value: none of them calls
 * recalcLayout or invalidate.
 */
#pragma once
// OV::QGL::TreeControl ("Tree View"): a scrollable tree of text nodes, one a row, indented by
// depth and led by an icon or a "+" sign. Clicks select, the icon area and double clicks expand
// and collapse; drags start and drops are reported. Every action goes to the listeners; filling
// branches, keys and scrolling into view are the owner's, through the node operations. The tree
// owns every node but the root, which is a member. Owned by its form. Main thread.

#include "qgl/Controls/ScrollablePaneControl.h"
#include "qgl/PanelItemSelectable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace OV::QGL {

class TreeControl : public ScrollablePaneControl {
public:
    struct Node {
        std::string text;
        std::string displayText;
        void* userData = nullptr;
        std::int32_t depth = 0;
        std::int32_t iconIndex = -1;
        std::int32_t openIconIndex = -1;
        // Raw pointers: destroying a Node frees this array but not the children, so they need
        // explicit deletion. Copying a Node would leave two parents sharing the same children.
        std::vector<Node*> children;
        Node* parent = nullptr;
        bool populated = false;
        bool expanded = false;
        bool selected = false;
        bool enabled = true;

        // An empty displayText means "use text", so it cannot serve to show a blank row: text
        // "Bass" with displayText "" gives "Bass". The reference points into the node and must not
        // be kept past its deletion.
        const std::string& label() const noexcept { return displayText.empty() ? text : displayText; }
    };

    // Extends the base payload, so a listener finds the causing event's id and data ahead of the
    // point and the node.
    struct TreeControlEventData : ControlEventData {
        OV::GP::Point point;
        Node* node = nullptr;
    };

    static constexpr std::uint32_t kResourceVersion = 6;

    TreeControl();
    ~TreeControl() override;

    static Control* createControl();
    static const char* getClassID();

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool isTransparent() const override;
    void invalidate(std::uint32_t aspects = 0) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onDraw(OV::UIA::Picture& picture) override;
    using Control::onDraw;
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;

    void recalcLayout() override;
    int getLineHeight() const override;
    void getTotalSize(int& width, int& height) const override;
    virtual int drawNodes(OV::UIA::Picture& picture, const OV::GP::Rect& rect);
    virtual int drawNode(OV::UIA::Picture& picture, Node& node, int y, const OV::GP::Rect& rect);

    // Node operations; the tree owns what addSubNode creates.
    Node* addSubNode(Node& parent, const char* text, void* userData, bool sorted, Node* after);
    void deleteSubNodes(Node& node);
    void expandNode(Node& node);
    void collapseNode(Node& node);
    void setSelectedNode(Node* node);
    Node* getSelectedNode();
    void getSelectedNodes(std::vector<Node*>& out, Node& from);
    void getExpandedNodes(std::vector<Node*>& out, Node& from);
    Node* getNextNode(Node& node);
    Node* getPrevNode(Node& node);
    int getYOffset(Node& from, Node& target, int y);
    unsigned getNumNodesVisible(const Node& node) const;
    int getWidestNode(const Node& node) const;

    // The root is a member, not a heap object, so it must never be passed to delete; the reference
    // is valid as long as the control.
    Node& getRoot() noexcept { return m_root; }
    DETAIL::SelectableTextPanelItem& getNodeItem() noexcept { return m_nodeItem; }
    DETAIL::PanelItem& getBackground() noexcept { return m_background; }
    void setMultiSelect(bool on) noexcept { m_bMultiSelect = on; }
    void setShowRoot(bool on) noexcept { m_bShowRoot = on; }
    void setExpandAll(bool on) noexcept { m_bExpandAll = on; }
    void setFullRowHit(bool on) noexcept { m_bFullRowHit = on; }
    void enableDrag(bool on) noexcept { m_bDragEnabled = on; }
    void enableDrop(bool on) noexcept { m_bDropEnabled = on; }
    // Stores the id only; m_pIcons is left as it was.
    void setIconsPictureID(std::uint32_t id) noexcept { m_uIconsPictureID = id; }
    void setLineHeight(std::int32_t height) noexcept { m_iLineHeight = height; }
    void setIndent(std::int32_t indent) noexcept { m_iIndent = indent; }
    // The stored height alone, without m_iLineSpacing.
    std::int32_t getRowHeight() const noexcept { return m_iLineHeight; }
    std::int32_t getAutoScrollStep() const noexcept { return m_iAutoScrollStep; }
    Node* getDropTarget() const noexcept { return m_pDropTarget; }
    bool isDragArmed() const noexcept { return m_bDragArmed; }
    bool getMultiSelect() const noexcept { return m_bMultiSelect; }

private:
    // m_bExpandAll overrides the node's flag without changing it: a node with expanded false shows
    // its children while the override is on, and is closed again once it is off.
    bool showsChildren(const Node& node) const noexcept { return node.expanded || m_bExpandAll; }
    std::int32_t iconWidth() const noexcept;
    std::int32_t labelWidth(const Node& node) const;
    Node* findFromClick(OV::GP::Point point, bool& onIcon);
    // y and onIcon are references, so changes made during the search reach the caller; point is a
    // copy.
    Node* findFromClickInt(OV::GP::Point point, Node& node, int& y, bool& onIcon);
    bool notify(std::uint32_t id, std::uint32_t cause, void* causeData, OV::GP::Point point, Node* node);
    void deselectAll(Node& node, std::uint32_t cause, void* causeData, OV::GP::Point point, bool notifyEach);
    void drawRow(OV::UIA::Picture& picture, int x, int y, std::int32_t frame, const Node& node);
    bool onLButtonDown(OV::GP::Point point, bool shift, std::uint32_t eventId, void* eventData);
    bool onLButtonDblClick(OV::GP::Point point, std::uint32_t eventId, void* eventData);
    bool onDragOver(void* eventData);
    // Being static, it has no tree to update, so members that may still point at the node, such as
    // m_pDropTarget, are the caller's concern.
    static void deleteNode(Node* node);

    std::uint32_t m_uIconsPictureID = 0;
    OV::UIA::Picture* m_pIcons = nullptr;
    std::int32_t m_iLineSpacing = 1;
    std::int32_t m_iIconGap = 3;
    std::int32_t m_iIndent = 4;
    std::int32_t m_iAutoScrollStep = 0;
    bool m_bFullRowHit = false;
    DETAIL::SelectableTextPanelItem m_nodeItem;
    DETAIL::PanelItem m_background;
    std::int32_t m_iLineHeight = 10;
    // Starts with expanded false, so showsChildren is false for it until that flag is set or
    // m_bExpandAll is on.
    Node m_root;
    bool m_bExpandAll = false;
    bool m_bMultiSelect = false;
    bool m_bShowRoot = true;
    bool m_bDragEnabled = false;
    bool m_bDropEnabled = false;
    bool m_bDragArmed = false;
    // Refers to a node without owning it; null means there is no target.
    Node* m_pDropTarget = nullptr;
};

} // namespace OV::QGL
