#include "gp/RuntimeClass.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace OV::GP::OBJC {

ClassFactory::~ClassFactory()
{
    if (m_class) {
        platform::disposeClassPair(m_class);
        m_class = nullptr;
    }
}

bool ClassFactory::generateUniqueClass(const char* baseName, const char* superclassName)
{
    if (!baseName || baseName[0] == '\0' || m_class)
        return false;
    objc_class* superclass = platform::lookUpClass(superclassName);
    std::string name = baseName;
    // Check and allocation are separate steps; another thread may take the name in between, so
    // a refused allocation moves on to the next counter.
    for (unsigned counter = 1;; ++counter) {
        if (!platform::lookUpClass(name.c_str())) {
            m_class = platform::allocateClassPair(superclass, name.c_str(), 0);
            if (m_class)
                return true;
        }
        if (counter == 0)
            return false;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%04u", counter);
        name = std::string(baseName) + suffix;
    }
}

bool ClassFactory::addProtocol(const char* protocolName)
{
    return m_class && platform::addProtocol(m_class, protocolName);
}

bool ClassFactory::addMemberVar(const char* name, std::size_t size, std::uint8_t alignmentLog2, const char* types)
{
    return m_class && platform::addIvar(m_class, name, size, alignmentLog2, types);
}

bool ClassFactory::addMethod(const char* selector, IMP imp, const char* types)
{
    return m_class && platform::addMethod(m_class, selector, imp, types);
}

bool ClassFactory::addMethodByLookup(const char* selector, IMP imp)
{
    if (!m_class)
        return false;
    const char* types = platform::methodTypes(m_class, selector);
    return types && platform::addMethod(m_class, selector, imp, types);
}

void ClassFactory::doRegister()
{
    platform::registerClassPair(m_class);
}

const char* ClassFactory::getClassName() const
{
    return m_class ? platform::className(m_class) : nullptr;
}

namespace {

// The variable's storage when it can hold `size` bytes; null otherwise.
unsigned char* slot(objc_object* object, const char* name, std::size_t size)
{
    if (!object)
        return nullptr;
    const platform::RuntimeIvar* ivar = platform::findIvar(object->isa, name);
    if (!ivar || ivar->size < size)
        return nullptr;
    return reinterpret_cast<unsigned char*>(object) + ivar->offset;
}

template <typename T>
T get(objc_object* object, const char* name)
{
    T value{};
    if (unsigned char* p = slot(object, name, sizeof(T)))
        std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T>
void set(objc_object* object, const char* name, T value)
{
    if (unsigned char* p = slot(object, name, sizeof(T)))
        std::memcpy(p, &value, sizeof(T));
}

} // namespace

void* getIvarPtr(objc_object* object, const char* name)
{
    return get<void*>(object, name);
}

void setIvarPtr(objc_object* object, const char* name, void* value)
{
    set<void*>(object, name, value);
}

std::uint32_t getIvarUInt32(objc_object* object, const char* name)
{
    return get<std::uint32_t>(object, name);
}

void setIvarUInt32(objc_object* object, const char* name, std::uint32_t value)
{
    set<std::uint32_t>(object, name, value);
}

float getIvarFloat(objc_object* object, const char* name)
{
    return get<float>(object, name);
}

void setIvarFloat(objc_object* object, const char* name, float value)
{
    set<float>(object, name, value);
}

} // namespace OV::GP::OBJC
