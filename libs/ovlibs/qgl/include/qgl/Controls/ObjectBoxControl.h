#pragma once
// OV::QGL::ObjectBoxControl ("ObjectBoxControl"): a single-line text field that looks up what the
// user types among the named objects of an ObjectProvider. After every change of the text it
// shows the matching objects as a drop-down list under (or over) the field, with the best match
// selected; Up and Down move the selection, Return or a click ends the edit, Escape leaves it.
// The application hears the text edit's events; the chosen object is getSelectedItem(). The box
// owns its drop-down and its list provider, neither the provider nor the list provider's vector.
// Main thread.

#include "qgl/Controls/ObjectBoxSearch.h"
#include "qgl/Controls/ObjectProvider.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Menus/PopupMenuControl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OV::QGL {

class ObjectBoxControl : public TextEditControl, public ControlListener {
public:
    using LevelFactory = std::function<DETAIL::StandardMenuControl*(const DETAIL::MenuPath&, int)>;

    // The list of matches: a popup menu control embedded in the box, filled when it opens.
    class tDropDown : public PopupMenuControl {
    public:
        ~tDropDown() override;
        DETAIL::StandardMenuControl* createMenuControl(const DETAIL::MenuPath& path, int indexOffset) override;
        void onMenuEntrySelection(const DETAIL::MenuPath& path) override;

        DETAIL::StandardMenuControl* m_pLevelControl = nullptr;
        ObjectBoxControl* m_pOwner = nullptr;
        LevelFactory m_levelFactory;
    };

    static const char* getClassID() noexcept { return "ObjectBoxControl"; }
    static Control* createControl();

    ObjectBoxControl();
    ~ObjectBoxControl() override;

    void onDestroy() override;
    void onReleaseKeyFocus() override;
    // The text edit's record and nothing more.
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;
    bool onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data) override;
    bool onKeyEvent(std::uint32_t eventId, void* data) override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data) override;
    // A new search and a new drop-down.
    virtual void updateList();

    void updateSelectionIndex() { m_search.updateSelectionIndex(getText()); }
    void updateDropdownPopup();

    // Settings.
    void setProvider(ObjectProvider* provider) noexcept { m_search.m_pProvider = provider; }
    ObjectProvider* getProvider() const noexcept { return m_search.m_pProvider; }
    // The box's own provider over a vector (not owned), made the provider.
    void useList(const std::vector<std::string>* list, bool sorted)
    {
        m_listProvider.setList(list, sorted);
        m_search.m_pProvider = &m_listProvider;
    }
    ObjectProviderWithList<std::vector<std::string>>& getListProvider() noexcept { return m_listProvider; }
    void setSubstringMatching(bool on) noexcept { m_search.m_bSubstringMatching = on; }
    void setMinSubstringLength(std::uint64_t length) noexcept { m_search.m_uMinSubstringLength = length; }
    void setCaseSensitive(bool on) noexcept { m_search.m_bCaseSensitive = on; }
    // Shown, in its own order, by the next search instead of searching.
    void setPreset(const std::vector<std::uint32_t>& items) { m_search.m_preset = items; }
    void setDropDownOffset(OV::GP::Point offset) noexcept { m_ptDropDownOffset = offset; }
    void setUpperOffset(OV::GP::Point offset) noexcept { m_ptUpperOffset = offset; }
    void setLevelFactory(LevelFactory factory) { m_dropDown.m_levelFactory = std::move(factory); }

    // The chosen object: the item of the selected match, or -1.
    std::int64_t getSelectedItem() const noexcept
    {
        const std::int32_t s = m_search.m_iSelected;
        return s >= 0 && std::size_t(s) < m_search.m_matches.size() ? std::int64_t(m_search.m_matches[std::size_t(s)])
                                                                     : -1;
    }
    std::int32_t getSelected() const noexcept { return m_search.m_iSelected; }
    const std::vector<std::uint32_t>& getMatches() const noexcept { return m_search.m_matches; }
    const std::vector<std::string>& getWords() const noexcept { return m_search.m_words; }
    bool isShowingPreset() const noexcept { return m_search.m_bShowingPreset; }
    tDropDown& getDropDown() noexcept { return m_dropDown; }

private:
    void closeDropDown();
    void showSelection();
    void keepTextAndCancel();
    void fitDropDown(const OV::GP::Point& anchor);
    // Largest right and bottom edges of the visible forms of the container.
    static OV::GP::Point formLimits(const FormContainer& container);

    tDropDown m_dropDown;
    const DETAIL::MenuPath m_dropDownPath;
    OV::GP::Point m_ptDropDownOffset{0, 0};
    OV::GP::Point m_ptUpperOffset{0, 0};
    ObjectProviderWithList<std::vector<std::string>> m_listProvider;
    DETAIL::ObjectBoxSearch m_search;
};

} // namespace OV::QGL
