/*
 * Before handing over to the base dialog, adds style bit 0x2 when bit 0x1 is clear and the single,
 * resizable form is size-synchronised with the frame.
 */
#include "qgl/Window.h"

namespace OV::QGL {

Dialog::Dialog(ManagerContainer* parent, FormManager* formManager, bool owned)
    : Window<OV::UIA::Dialog>(parent, formManager, owned)
{
}

std::uint32_t Dialog::doDialog(const CreateData& given)
{
    CreateData data = prepareCreateData(given);
    if ((data.style & 0x1) == 0 && m_formManager != nullptr && m_formManager->getFormCount() == 1 &&
        m_formManager->isFrameSizeSync() && m_formManager->getFormAtIndex(0)->isResizable())
        data.style |= 0x2;
    return OV::UIA::Dialog::doDialog(data);
}

} // namespace OV::QGL
