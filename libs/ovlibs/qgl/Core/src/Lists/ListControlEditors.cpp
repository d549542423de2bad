// The default list's in-place editors: a text edit (123) and a value edit (124) that live hidden
// on the list's embedded form and are put over a cell while it is edited. The list listens to
// both throughout; what they report comes back through onControlEvent of the list base.

#include <limits>

#include "qgl/Controls/TextEditControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/PictureManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace OV::QGL::DETAIL {

using OV::GP::Point;
using OV::GP::Rect;

namespace {

// The default list's text editor: a plain text edit, kept a class of its own so that the
// editor can be told from other text edits by its type.
class ListTextEditControl : public TextEditControl {};

Point centreOf(const Rect& r) noexcept
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The range of a cell value's kind; a kind without one gets 0 of that kind for both ends.
std::pair<Value, Value> kindLimits(std::int32_t kind)
{
    switch (kind) {
    case eFloat: return {Value(std::numeric_limits<float>::lowest()), Value(std::numeric_limits<float>::max())};
    case eInt:
        return {Value(std::numeric_limits<std::int32_t>::min(), eInt),
                Value(std::numeric_limits<std::int32_t>::max(), eInt)};
    case eNote: return {Value(0, eNote), Value(127, eNote)};
    case eChannel: return {Value(1, eChannel), Value(16, eChannel)};
    case eDouble:
        return {Value::fromDouble(std::numeric_limits<double>::lowest()),
                Value::fromDouble(std::numeric_limits<double>::max())};
    default: return {Value(0, eValueMode(kind)), Value(0, eValueMode(kind))};
    }
}

// The value in the editor's own mode.
Value inMode(eValueMode mode, const Value& value)
{
    Value converted(0, mode);
    converted.setValue(value);
    return converted;
}

} // namespace

TextEditControl* ListControlDefImpl::createTextEditControl() const
{
    auto* editor = new ListTextEditControl;
    editor->setFontID(m_listItem.getFontRef().getID());
    return editor;
}

ValueEditControl* ListControlDefImpl::createValueEditControl() const
{
    auto* editor = new ValueEditControl;
    editor->setFontID(m_listItem.getFontRef().getID());
    return editor;
}

TextEditControl* ListControlDefImpl::getTextEditor() const
{
    Form* embedded = getEmbeddedForm();
    return embedded != nullptr ? dynamic_cast<TextEditControl*>(embedded->getControl(kTextEditorID)) : nullptr;
}

ValueEditControl* ListControlDefImpl::getValueEditor() const
{
    Form* embedded = getEmbeddedForm();
    return embedded != nullptr ? dynamic_cast<ValueEditControl*>(embedded->getControl(kValueEditorID)) : nullptr;
}

void ListControlDefImpl::setupEditControl(Control& editor, TextPanelItem& panel, int row, int column)
{
    editor.setPosition(getCellPos(row, column));
    editor.setVisible(true);
    editor.setEnable(true);
    editor.setSelectable(true);
    Form* form = editor.getForm();
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    FontManager* fonts = form != nullptr ? form->getFontManager() : nullptr;
    panel.releasePicture(pictures);
    panel.getFontRef().release(fonts);
    panel.setTextPanelPropertiesFrom(getEditItem(column));
    panel.getPictureRef().alloc(pictures, false);
    panel.getFontRef().alloc(fonts, false);
}

void ListControlDefImpl::onSetupTextEditControl(TextEditControl* editor, int row, int column)
{
    if (editor == nullptr)
        return;
    setupEditControl(*editor, editor->getTextPanelItem(), row, column);
    AlphaNumericalValue value;
    getCellValue(row, getDataColumn(column), value);
    if (editor->getTextPanelItem().setText(value.getString())) {
        editor->adjustSize();
        editor->setSelectedRange({0, 0});
        editor->invalidate(0);
    }
}

void ListControlDefImpl::onSetupValueEditControl(ValueEditControl* editor, int row, int column)
{
    if (editor == nullptr)
        return;
    setupEditControl(*editor, editor->getTextPanelItem(), row, column);
    AlphaNumericalValue cell;
    getCellValue(row, getDataColumn(column), cell);
    editor->m_textEntry = true;
    const auto [minimum, maximum] = kindLimits(cell.getKind());
    editor->setValueMin(inMode(editor->getValueMode(), minimum));
    editor->setValue(editor->getValue(), false, 0, nullptr, true);
    editor->setValueMax(inMode(editor->getValueMode(), maximum));
    editor->setValue(editor->getValue(), false, 0, nullptr, true);
    editor->setValue(cell.getNumber(), false, 0, nullptr, true);
}

bool ListControlDefImpl::startEditMode(int row, int column)
{
    if (!ListControlBase::startEditMode(row, column))
        return false;
    const eCellType type = getCellType(getDataColumn(column));
    TextEditControl* text = type == eCellTextEdit ? getTextEditor() : nullptr;
    ValueEditControl* value = type == eCellValueEdit ? getValueEditor() : nullptr;
    Control* editor = nullptr;
    if (text != nullptr) {
        onSetupTextEditControl(text, row, column);
        editor = text;
    } else if (value != nullptr) {
        onSetupValueEditControl(value, row, column);
        editor = value;
    }
    EditorEventData event(row, column, editor);
    fireEvent(kEventEditorOpened, &event);
    if (value != nullptr) {
        // A draggable value shows over the cell and is changed by dragging it.
        if (value->getDragMode() != 0)
            return true;
        value->startEditMode(centreOf(value->getPosition()));
    } else if (text != nullptr) {
        text->startEditMode(centreOf(text->getPosition()));
    }
    return true;
}

void ListControlDefImpl::leaveEditMode(bool commit, unsigned int causeId, OV::UIA::EventData* causeData)
{
    if (!m_bInEditMode)
        return;
    // Detached while parked, so that an editor ending its own edit on the way reports nothing.
    for (Control* editor : {static_cast<Control*>(getTextEditor()), static_cast<Control*>(getValueEditor())}) {
        if (editor == nullptr)
            continue;
        editor->removeEventListener(this);
        const Rect& at = editor->getPosition();
        editor->setPosition({0, 0, at.right - at.left, at.bottom - at.top});
        editor->setVisible(false);
        editor->setEnable(false);
        editor->addEventListener(this);
    }
    if (m_bInEditMode)
        ListControlBase::leaveEditMode(commit, causeId, causeData);
}

bool ListControlDefImpl::onEvent(std::uint32_t eventId, void* eventData)
{
    const bool wasEditing = m_bInEditMode;
    const bool result = ListControlBase::onEvent(eventId, eventData);
    if (wasEditing || !m_bInEditMode || eventId != OV::UIA::EventId::kMouseButton || eventData == nullptr)
        return result;
    const auto* mouse = static_cast<const OV::UIA::MouseButtonEventData*>(eventData);
    if (mouse->button != OV::UIA::MouseButtonEventData::kLeft || mouse->action == OV::UIA::MouseButtonEventData::kRelease)
        return result;
    TextEditControl* text = getTextEditor();
    if (text != nullptr && text->isEnabled() && text->isVisible() && text->getState() != TextEditControl::eIdle)
        text->selectAll();
    return result;
}

bool ListControlDefImpl::isCellDragSource(int, int column) const
{
    if (column >= 0 && column < getNumCols() && getCellType(getDataColumn(column)) == eCellValueEdit) {
        // A draggable value cell drags its value, not the row.
        const ValueEditControl* value = getValueEditor();
        return value != nullptr && value->getDragMode() == 0;
    }
    return m_bDragSource;
}

} // namespace OV::QGL::DETAIL
