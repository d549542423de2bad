#include "ovxml/Atom.h"

#include <locale>
#include <sstream>

#include "gp/StringUtil.h"

namespace OV::XML {

int Atom::getInt() const
{
    if (m_text.empty() || !OV::GP::StringUtil::isAscii(m_text))
        return 0;
    // Whatever the extraction stored: the leading number, 0 without one, saturated on overflow.
    std::istringstream in(m_text);
    in.imbue(std::locale::classic());
    int value = 0;
    in >> value;
    return value;
}

void Atom::setInt(int value)
{
    m_text = std::to_string(value);
}

} // namespace OV::XML
