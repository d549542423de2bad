#pragma once
// OV::QGL::ProgressFormBase and ProgressDialogBase: a modal progress dialog centred on the desktop
// workspace, showing a text in a label and a value in a selector of its form. The dialog owns its
// form manager and, when told so, its form. Main thread only; show runs the modal loop until
// finished ends it.

#include <cstdint>
#include <string>

#include "qgl/Form.h"
#include "qgl/Window.h"
#include "uia/ProgressIndicator.h"

namespace OV::QGL {

class LabelControl;
class SelectorControl;

class ProgressFormBase : public Form {
public:
    ProgressFormBase(std::uint32_t textControlId, std::uint32_t valueControlId);

    void init() override;
    void deInit() override;
    // Without a label or selector of those IDs and classes these change nothing.
    virtual void setText(const std::string& text);
    virtual void setValue(std::uint32_t value);

    LabelControl* getTextLabel() const noexcept { return m_textLabel; }
    SelectorControl* getValueSelector() const noexcept { return m_valueSelector; }

private:
    std::uint32_t m_textControlId;
    LabelControl* m_textLabel = nullptr;
    std::uint32_t m_valueControlId;
    SelectorControl* m_valueSelector = nullptr;
};

class ProgressDialogBase : public Dialog, public OV::UIA::ProgressIndicator {
public:
    explicit ProgressDialogBase(ManagerContainer* parent);
    ~ProgressDialogBase() override;

    // Ignores null; creates the form from the resource and adds it.
    void setForm(ProgressFormBase* form, std::uint32_t resourceId, bool owned);
    ProgressFormBase* getForm() const noexcept { return m_form; }

    void show() override;
    void setText(const std::string& text) override;
    void setValue(std::uint32_t value) override;
    void finished() override;
    bool isVisible() const override;
    virtual void onPreCreate(OV::UIA::Dialog::CreateData& data);
    virtual void onPreDestroy();

private:
    ProgressFormBase* m_form = nullptr;
    bool m_ownsForm = false;
};

} // namespace OV::QGL
