/*
 * Keeps a process-wide registry of classes that are put together at run time and makes zeroed
 * objects from them. A class is allocated under a unique name, given ivars, then registered, which
 * freezes its layout and lets createInstance use it; methods and protocols may be added before or
 * after. Lookups of ivars, methods and protocols start at the given class and climb the superclass
 * chain, so the nearest definition wins. One mutex guards the registry and the changing parts of
 * the classes, but not the lifetime of the returned pointers, which end with disposeClassPair.
 */
#include "platform/RuntimeClasses.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace platform {

struct RuntimeClass {
    std::string name;
    // Not owned. Lookups follow this pointer, so a superclass must be disposed of after its
    // subclasses.
    RuntimeClass* superclass = nullptr;
    bool registered = false;
    // Starts at the size of the object header, so ivars are placed behind the isa pointer.
    std::size_t instanceSize = sizeof(RuntimeObject);
    std::size_t instanceAlignment = alignof(RuntimeObject);
    // findIvar hands out pointers into this vector, and a later addIvar may move its elements;
    // they hold still once the class is registered.
    std::vector<RuntimeIvar> ivars;
    // Entries are neither replaced nor removed, so the type strings returned by methodTypes last
    // as long as the class.
    std::map<std::string, std::pair<RuntimeIMP, std::string>> methods;
    std::set<std::string> protocols;
};

namespace {

struct Registry {
    std::mutex mutex;
    // Holding the classes by unique_ptr keeps their addresses fixed while the map changes.
    std::map<std::string, std::unique_ptr<RuntimeClass>> classes;
    std::set<std::string> protocols;
};

// Never destroyed: factories held in static objects dispose of their classes during exit,
// possibly after this registry would have been destroyed.
Registry& registry()
{
    static Registry* s_registry = new Registry;
    return *s_registry;
}

bool empty(const char* text)
{
    return !text || text[0] == '\0';
}

} // namespace

// Also finds classes that are allocated but not yet registered.
RuntimeClass* lookUpClass(const char* name)
{
    if (empty(name))
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

RuntimeClass* allocateClassPair(RuntimeClass* superclass, const char* name, std::size_t extraBytes)
{
    if (empty(name))
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The name is taken from allocation on, not from registration, so a second allocation under it
    // fails until the first class is disposed of.
    if (r.classes.count(name))
        return nullptr;
    auto cls = std::make_unique<RuntimeClass>();
    cls->name = name;
    cls->superclass = superclass;
    // This copies the superclass's layout as it is now. Ivars added to the superclass later would
    // overlap the subclass's own, so it should be complete first.
    if (superclass) {
        cls->instanceSize = superclass->instanceSize;
        cls->instanceAlignment = superclass->instanceAlignment;
    }
    // The extra bytes lie between the inherited part and this class's ivars: 24 inherited plus 8
    // extra puts the first ivar at offset 32 or later.
    cls->instanceSize += extraBytes;
    RuntimeClass* result = cls.get();
    r.classes.emplace(result->name, std::move(cls));
    return result;
}

void registerClassPair(RuntimeClass* cls)
{
    if (!cls)
        return;
    std::lock_guard<std::mutex> lock(registry().mutex);
    cls->registered = true;
}

// The class must still be alive, since its name is read to find the entry. Its instances must be
// gone, because destroyInstance reads the alignment through isa.
void disposeClassPair(RuntimeClass* cls)
{
    if (!cls)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(cls->name);
    if (it != r.classes.end() && it->second.get() == cls)
        r.classes.erase(it);
}

const char* className(const RuntimeClass* cls)
{
    return cls ? cls->name.c_str() : nullptr;
}

// Needs no lock: the superclass is set before the class enters the registry and does not change
// afterwards.
RuntimeClass* superclassOf(const RuntimeClass* cls)
{
    return cls ? cls->superclass : nullptr;
}

bool isRegistered(const RuntimeClass* cls)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return cls && cls->registered;
}

std::size_t instanceSize(const RuntimeClass* cls)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return cls ? cls->instanceSize : 0;
}

bool addIvar(RuntimeClass* cls, const char* name, std::size_t size, std::uint8_t alignmentLog2, const char* types)
{
    // The limit of 12 caps the alignment at 4096 bytes.
    if (!cls || empty(name) || size == 0 || alignmentLog2 > 12)
        return false;
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (cls->registered)
        return false;
    // Only this class's own ivars are compared, so a subclass may reuse an inherited name and
    // findIvar then returns the subclass's.
    for (const RuntimeIvar& ivar : cls->ivars) {
        if (ivar.name == name)
            return false;
    }
    const std::size_t alignment = std::size_t{1} << alignmentLog2;
    // Rounds the current size up to a multiple of the alignment: size 12 with alignment 8 gives
    // (12 + 7) & ~7 = 16, and a 4-byte ivar then leaves the size at 20.
    const std::size_t offset = (cls->instanceSize + alignment - 1) & ~(alignment - 1);
    cls->ivars.push_back({name, types ? types : "", size, offset});
    cls->instanceSize = offset + size;
    if (alignment > cls->instanceAlignment)
        cls->instanceAlignment = alignment;
    return true;
}

const RuntimeIvar* findIvar(const RuntimeClass* cls, const char* name)
{
    if (empty(name))
        return nullptr;
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (; cls; cls = cls->superclass) {
        for (const RuntimeIvar& ivar : cls->ivars) {
            if (ivar.name == name)
                return &ivar;
        }
    }
    return nullptr;
}

bool addMethod(RuntimeClass* cls, const char* selector, RuntimeIMP imp, const char* types)
{
    if (!cls || empty(selector) || !imp)
        return false;
    std::lock_guard<std::mutex> lock(registry().mutex);
    // A selector already in this class keeps its first implementation and the call returns false;
    // one that is merely inherited can be overridden.
    return cls->methods.emplace(selector, std::make_pair(imp, std::string(types ? types : ""))).second;
}

// Gives an empty string for a method added without types and null for one that is not found.
const char* methodTypes(const RuntimeClass* cls, const char* selector)
{
    if (empty(selector))
        return nullptr;
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (; cls; cls = cls->superclass) {
        auto it = cls->methods.find(selector);
        if (it != cls->methods.end())
            return it->second.second.c_str();
    }
    return nullptr;
}

RuntimeIMP methodImplementation(const RuntimeClass* cls, const char* selector)
{
    if (empty(selector))
        return nullptr;
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (; cls; cls = cls->superclass) {
        auto it = cls->methods.find(selector);
        if (it != cls->methods.end())
            return it->second.first;
    }
    return nullptr;
}

bool declareProtocol(const char* name)
{
    if (empty(name))
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.protocols.insert(name).second;
}

bool protocolExists(const char* name)
{
    if (empty(name))
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.protocols.count(name) != 0;
}

bool addProtocol(RuntimeClass* cls, const char* protocol)
{
    if (!cls || empty(protocol))
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A protocol must be declared through declareProtocol before a class can adopt it.
    if (!r.protocols.count(protocol))
        return false;
    return cls->protocols.insert(protocol).second;
}

bool conformsToProtocol(const RuntimeClass* cls, const char* protocol)
{
    if (empty(protocol))
        return false;
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (; cls; cls = cls->superclass) {
        if (cls->protocols.count(protocol))
            return true;
    }
    return false;
}

RuntimeObject* createInstance(RuntimeClass* cls)
{
    std::size_t size = 0;
    std::size_t alignment = 0;
    {
        // The layout is copied under the lock so that the allocation can run outside it.
        std::lock_guard<std::mutex> lock(registry().mutex);
        if (!cls || !cls->registered)
            return nullptr;
        size = cls->instanceSize;
        alignment = cls->instanceAlignment;
    }
    void* memory = ::operator new(size, std::align_val_t(alignment), std::nothrow);
    if (!memory)
        return nullptr;
    std::memset(memory, 0, size);
    // The header is filled in after the memset, which would otherwise wipe isa.
    auto* object = static_cast<RuntimeObject*>(memory);
    object->isa = cls;
    return object;
}

// The aligned delete must get the same alignment as the allocation. Reading it without the lock
// works because registration has frozen the layout.
void destroyInstance(RuntimeObject* object)
{
    if (!object)
        return;
    ::operator delete(object, std::align_val_t(object->isa->instanceAlignment));
}

} // namespace platform
