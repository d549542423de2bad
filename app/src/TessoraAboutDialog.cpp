#include "app/TessoraAboutDialog.h"

TessoraAboutDialog::~TessoraAboutDialog() = default;

void TessoraAboutDialog::enableControls(OV::QGL::Form* form)
{
    if (form == nullptr)
        return;
    if (OV::QGL::Control* label = form->getControl(2))
        label->setVisible(false);
}
