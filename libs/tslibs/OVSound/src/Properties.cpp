/*
 * Finds a property by name in stored order; the first match wins, and value stays untouched when
 * there is none.
 */
#include "OVSound/Properties.h"

#include <cstring>

namespace OV::SOUND {

bool Properties::getValue(const char* name, std::string& value) const
{
    for (const auto& [key, text] : m_pairs) {
        if (key == name) {
            value = text;
            return true;
        }
    }
    return false;
}

} // namespace OV::SOUND
