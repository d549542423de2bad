#include "qgl/ProgressDialog.h"

#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/SelectorControl.h"

namespace OV::QGL {

ProgressFormBase::ProgressFormBase(std::uint32_t textControlId, std::uint32_t valueControlId)
    : m_textControlId(textControlId), m_valueControlId(valueControlId)
{
}

void ProgressFormBase::init()
{
    Form::init();
    if (m_textControlId != 0) {
        Control* control = getControl(m_textControlId);
        m_textLabel = control != nullptr && control->getClassName() == LabelControl::getClassID()
                          ? static_cast<LabelControl*>(control)
                          : nullptr;
    }
    if (m_valueControlId != 0) {
        Control* control = getControl(m_valueControlId);
        m_valueSelector = control != nullptr && control->getClassName() == SelectorControl::getClassID()
                              ? static_cast<SelectorControl*>(control)
                              : nullptr;
    }
}

void ProgressFormBase::deInit()
{
    m_textLabel = nullptr;
    m_valueSelector = nullptr;
    Form::deInit();
}

void ProgressFormBase::setText(const std::string& text)
{
    if (m_textLabel != nullptr)
        m_textLabel->setText(text);
}

void ProgressFormBase::setValue(std::uint32_t value)
{
    if (m_valueSelector != nullptr)
        m_valueSelector->setValue(float(value));
}

ProgressDialogBase::ProgressDialogBase(ManagerContainer* parent) : Dialog(parent, nullptr, true) {}

ProgressDialogBase::~ProgressDialogBase()
{
    if (m_form != nullptr) {
        if (m_formManager != nullptr)
            m_formManager->removeForm(m_form);
        m_form->deInit();
        if (m_ownsForm)
            delete m_form;
        m_form = nullptr;
    }
}

void ProgressDialogBase::setForm(ProgressFormBase* form, std::uint32_t resourceId, bool owned)
{
    if (form == nullptr)
        return;
    m_form = form;
    m_ownsForm = owned;
    if (m_formManager != nullptr)
        m_formManager->createAndAddForm(form, resourceId, true);
}

void ProgressDialogBase::show()
{
    if (m_form == nullptr || hasPlatformWindow())
        return;
    OV::GP::Rect workspace;
    OV::UIA::Window::getDesktopWorkspaceRect(workspace);
    const OV::GP::Point size = m_form->getVisibleSize();
    const std::int32_t x = (workspace.left + workspace.right) / 2 - size.x / 2;
    const std::int32_t y = (workspace.top + workspace.bottom) / 2 - size.y / 2;
    CreateData data;
    data.flags = 10;
    data.style = 0x28;
    data.rect = {x, y, x, y};
    data.parent = nullptr;
    onPreCreate(data);
    Dialog::doDialog(data);
}

void ProgressDialogBase::setText(const std::string& text)
{
    if (m_form != nullptr)
        m_form->setText(text);
}

void ProgressDialogBase::setValue(std::uint32_t value)
{
    if (m_form != nullptr)
        m_form->setValue(value);
}

void ProgressDialogBase::finished()
{
    onPreDestroy();
    if (hasPlatformWindow())
        postEndDialog();
    else if (isDeleteSelf())
        delete this;
}

bool ProgressDialogBase::isVisible() const
{
    return OV::UIA::Dialog::isVisible();
}

void ProgressDialogBase::onPreCreate(OV::UIA::Dialog::CreateData&) {}

void ProgressDialogBase::onPreDestroy() {}

} // namespace OV::QGL
