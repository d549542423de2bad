/*
 * Sets up and tears down the process-wide state of the toolkit: the region support, the table of
 * control classes by name and the record of reported messages. init brings up regions first and
 * registers the classes after that; deInit empties the tables and can be followed by another init.
 * Two helpers serve the reading of stored forms: one judges whether a stream is usable, the other
 * logs each distinct message once between two calls of deInit.
 */
#include "qgl/Lib.h"

#include <set>
#include <string>

#include "gp/Assert.h"
#include "gp/CharSequence.h"
#include "gp/DebugTrace.h"
#include "gp/IStorage.h"
#include "gp/Region.h"
#include "gp/Stream.h"
#include "qgl/Control.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/LevelMonitorControl.h"
#include "qgl/Controls/ObjectBoxControl.h"
#include "qgl/Controls/ScopeControl.h"
#include "qgl/Controls/SelectorControl.h"
#include "qgl/Controls/ShadeAreaControl.h"
#include "qgl/Controls/SubFormControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/Controls/TreeControl.h"
#include "qgl/Form.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/Menus/ButtonMenu.h"

namespace OV::QGL {

namespace {

// Messages of refused records already logged since init.
std::set<std::string>& reportedVersions()
{
    // A function-local static is built on first use, so reporting works even before init has run.
    static std::set<std::string> reported;
    return reported;
}

// The toolkit's own classes, in registration order; the order decides only between duplicate
// names.
void registerControlClasses()
{
    // Several creators are entered under two names, such as "Scope" and "scope.dll", so that
    // either name finds the same class. Removing an alias makes lookups by that name fail.
    Control::addControlClass("ButtonMenu", &ButtonMenuControlBase<PopupMenu>::createControl);
    Control::addControlClass("ButtonMenuControl2", &ButtonMenuControl2::createControl);
    Control::addControlClass("Generic", &GenericControl::createControl);
    Control::addControlClass("Label", &LabelControl::createControl);
    Control::addControlClass("LevelMonitor", &LevelMonitorControl::createControl);
    Control::addControlClass("levelMonitor.dll", &LevelMonitorControl::createControl);
    Control::addControlClass("List2", &ListControl2::createControl);
    Control::addControlClass("ObjectBoxControl", &ObjectBoxControl::createControl);
    Control::addControlClass("Scope", &ScopeControl::createControl);
    Control::addControlClass("scope.dll", &ScopeControl::createControl);
    Control::addControlClass("Selector", &SelectorControl::createControl);
    Control::addControlClass("selector.dll", &SelectorControl::createControl);
    Control::addControlClass("ShadeArea", &ShadeAreaControl::createControl);
    Control::addControlClass("Shade Area", &ShadeAreaControl::createControl);
    Control::addControlClass("StackedSubForm", &StackedSubFormControl::createControl);
    Control::addControlClass("SubForm", &SubFormControl::createControl);
    Control::addControlClass("Switch", &SwitchControl::createControl);
    Control::addControlClass("switch.dll", &SwitchControl::createControl);
    Control::addControlClass("TextEdit", &TextEditControl::createControl);
    Control::addControlClass("Tree View", &TreeControl::createControl);
    Control::addControlClass("ValueEdit", &ValueEditControl::createControl);
}

} // namespace

bool Lib::init()
{
    if (s_bInitialized)
        OV::GP::Assertion::DoFail("libs/ovlibs/qgl/Core/src/Init_QGL", 55, nullptr);
    try {
        OV::GP::Region::init();
    } catch (...) {
        // deInit also serves as the rollback here, so a failed start leaves empty tables and
        // s_bInitialized false. The exception does not reach the caller, who sees only the false
        // result.
        deInit();
        return false;
    }
    registerControlClasses();
    s_bInitialized = true;
    return true;
}

// Form classes are cleared as well, but init registers control classes only; form classes have to
// be added again after a restart.
void Lib::deInit()
{
    Form::m_collFormClasses.clear();
    Control::m_collControlClasses.clear();
    OV::GP::Region::deInit();
    reportedVersions().clear();
    s_bInitialized = false;
}

bool Lib::isStreamGood(const OV::GP::Stream& stream) noexcept
{
    const OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return false;
    // Only the closed and error states count as bad; a stream in any other state passes.
    const auto state = storage->getState();
    return state != OV::GP::IStorage::eStateClosed && state != OV::GP::IStorage::eStateError;
}

void Lib::reportInvalidVersion(const char* message)
{
    // The set compares the text, not the pointer, so equal messages from different places are
    // logged once. The message must not be null, because a std::string is built from it.
    if (!reportedVersions().insert(message).second)
        return;
    const std::string line = std::string(message);
    OV::GP::DebugTrace::printLine("+QGL", OV::GP::CharSequence<char>(line.data(), line.size()));
}

} // namespace OV::QGL
