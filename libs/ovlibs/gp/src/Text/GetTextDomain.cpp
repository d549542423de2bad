#include "gp/GetTextDomain.h"

namespace OV::GP {

GetTextDomain<const char*>& GetLibraryTextDomain()
{
    static GetTextDomain<const char*> s_domain("lib");
    return s_domain;
}

GetTextDomain<const char*>& GetApplicationTextDomain()
{
    static GetTextDomain<const char*> s_domain("application");
    return s_domain;
}

GetTextDomain<std::string>& GetResourceTextDomain()
{
    static GetTextDomain<std::string> s_domain("resources");
    return s_domain;
}

} // namespace OV::GP
