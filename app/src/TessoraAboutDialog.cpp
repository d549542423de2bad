#include "app/TessoraAboutDialog.h"

#include "TessoraUI/Controls/Database/BrowserScrollBars.h"
#include "qgl/Controls/TextEditControl.h"

namespace {
// The credits text's scroll-bar handle, a picture of the about box's own.
constexpr unsigned kCreditsScrollHandlePicture = 10021;
} // namespace

TessoraAboutDialog::~TessoraAboutDialog() = default;

void TessoraAboutDialog::enableControls(OV::QGL::Form* form)
{
    if (form == nullptr)
        return;
    if (OV::QGL::Control* label = form->getControl(2))
        label->setVisible(false);
    OV::QGL::Control* credits = form->getControl(1);
    if (credits != nullptr && credits->getClassName() == OV::QGL::TextEditControl::getClassID()) {
        auto* edit = static_cast<OV::QGL::TextEditControl*>(credits);
        BRWS::skinTextEditControlScrollBars(edit);
        edit->setVertScrollbarFGPictureID(kCreditsScrollHandlePicture);
    }
}
