#include "gp/Registry2.h"

#include "gp/Registry2KeyCF.h"

#include <cstring>
#include <new>

namespace OV::GP::Registry2 {

static_assert(sizeof(DETAIL::Registry2KeyCF) <= 256, "the key's private data area holds its platform object");

std::size_t tKey::tValueInfoList::findValue(const std::string& name, std::size_t start, std::uint32_t scope) const
{
    for (std::size_t i = start; i < size(); ++i) {
        const tValueInfo& info = (*this)[i];
        if (info.name == name && (scope == 3 || info.scope == scope))
            return i;
    }
    return npos;
}

tKey::tKey()
{
    createData();
}

tKey::~tKey()
{
    disposeData();
}

void tKey::createData()
{
    disposeData();
    new (m_data) DETAIL::Registry2KeyCF();
    m_hasData = true;
}

void tKey::disposeData()
{
    if (!m_hasData)
        return;
    data()->~Registry2KeyCF();
    std::memset(m_data, 0, sizeof m_data);
    m_hasData = false;
}

DETAIL::Registry2KeyCF* tKey::data() const
{
    if (!m_hasData)
        return nullptr;
    return std::launder(reinterpret_cast<DETAIL::Registry2KeyCF*>(const_cast<unsigned char*>(m_data)));
}

bool tKey::open(const std::string& path, std::uint32_t flags)
{
    return data() && data()->open(path, flags);
}

void tKey::close()
{
    if (data())
        data()->close();
}

bool tKey::valid() const
{
    return data() && data()->valid();
}

std::string tKey::getPath() const
{
    return data() ? data()->path() : std::string();
}

bool tKey::findValue(const std::string& name) const
{
    return data() && data()->findValue(name);
}

bool tKey::findValue(const char* name) const
{
    return name && findValue(std::string(name));
}

bool tKey::removeValue(const std::string& name)
{
    return data() && data()->removeValue(name);
}

bool tKey::removeValue(const char* name)
{
    return name && removeValue(std::string(name));
}

bool tKey::getValueString(const std::string& name, std::string& out) const
{
    return data() && data()->getValue(name, out);
}

bool tKey::getValueString(const char* name, std::string& out) const
{
    return name && getValueString(std::string(name), out);
}

bool tKey::setValueString(const std::string& name, const std::string& value)
{
    return data() && data()->setValue(name, value);
}

bool tKey::setValueString(const char* name, const std::string& value)
{
    return name && setValueString(std::string(name), value);
}

bool tKey::getValueSint32(const std::string& name, std::int32_t& out) const
{
    return data() && data()->getValue(name, out);
}

bool tKey::getValueSint32(const char* name, std::int32_t& out) const
{
    return name && getValueSint32(std::string(name), out);
}

bool tKey::setValueSint32(const std::string& name, std::int32_t value)
{
    return data() && data()->setValue(name, value);
}

bool tKey::setValueSint32(const char* name, std::int32_t value)
{
    return name && setValueSint32(std::string(name), value);
}

bool tKey::getValueUint32(const std::string& name, std::uint32_t& out) const
{
    std::int32_t value = 0;
    if (!getValueSint32(name, value))
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool tKey::getValueUint32(const char* name, std::uint32_t& out) const
{
    return name && getValueUint32(std::string(name), out);
}

bool tKey::setValueUint32(const std::string& name, std::uint32_t value)
{
    return setValueSint32(name, static_cast<std::int32_t>(value));
}

bool tKey::setValueUint32(const char* name, std::uint32_t value)
{
    return name && setValueUint32(std::string(name), value);
}

bool tKey::getValueBool(const std::string& name, bool& out) const
{
    std::int32_t value = 0;
    if (!getValueSint32(name, value))
        return false;
    out = value != 0;
    return true;
}

bool tKey::getValueBool(const char* name, bool& out) const
{
    return name && getValueBool(std::string(name), out);
}

bool tKey::setValueBool(const std::string& name, bool value)
{
    return setValueSint32(name, value ? 1 : 0);
}

bool tKey::setValueBool(const char* name, bool value)
{
    return name && setValueBool(std::string(name), value);
}

bool tKey::collectValues(tValueInfoList& out) const
{
    return data() && data()->collectValues(out);
}

} // namespace OV::GP::Registry2
