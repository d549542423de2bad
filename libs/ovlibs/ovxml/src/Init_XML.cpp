#include "ovxml/Lib.h"

#include <xercesc/util/PlatformUtils.hpp>

#include "gp/Assert.h"

namespace OV::XML {

namespace {
bool s_initialized = false;
}

bool Lib::init()
{
    if (s_initialized)
        OV::GP::Assertion::DoFail("libs/ovlibs/ovxml/src/Init_XML", 37, nullptr);
    try {
        XERCES_CPP_NAMESPACE::XMLPlatformUtils::Initialize("en_US");
    } catch (...) {
        // The library reports its own start-up problems; documents then fail to parse.
    }
    s_initialized = true;
    return true;
}

void Lib::deInit()
{
    if (!s_initialized)
        return;
    s_initialized = false;
    XERCES_CPP_NAMESPACE::XMLPlatformUtils::Terminate();
}

bool Lib::isInitialized() noexcept
{
    return s_initialized;
}

} // namespace OV::XML
