#pragma once
// The run-time class registry, the stand-in for the object run time's class creation: classes
// made while the program runs, each under a name that is unique in the process, with a
// superclass, protocols, instance variables (laid out after the superclass's, behind the
// class pointer that starts every instance) and methods keyed by selector. A class is
// allocated, filled, then registered; instance variables can be added only before
// registration. A name stays taken from allocation until the class is disposed of.
// Protocols are declared by name. Process-wide, guarded by one mutex; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct RuntimeClass;

// The first field of every instance is its class.
struct RuntimeObject {
    RuntimeClass* isa;
};

using RuntimeIMP = void (*)();

struct RuntimeIvar {
    std::string name;
    std::string types;
    std::size_t size = 0;
    std::size_t offset = 0;
};

// Null when the name names no class (allocated or registered).
RuntimeClass* lookUpClass(const char* name);
// Null when the name is empty or already taken. superclass null: a root class.
RuntimeClass* allocateClassPair(RuntimeClass* superclass, const char* name, std::size_t extraBytes);
void registerClassPair(RuntimeClass* cls);
// Frees the class and gives its name back. Null is ignored.
void disposeClassPair(RuntimeClass* cls);

const char* className(const RuntimeClass* cls);
RuntimeClass* superclassOf(const RuntimeClass* cls);
bool isRegistered(const RuntimeClass* cls);
// Bytes of one instance, class pointer included.
std::size_t instanceSize(const RuntimeClass* cls);

// False when the class is registered, the name is taken in the class, the alignment exponent
// is above 12 or the size is 0.
bool addIvar(RuntimeClass* cls, const char* name, std::size_t size, std::uint8_t alignmentLog2, const char* types);
// Searches the class and its superclasses; null when none has the variable.
const RuntimeIvar* findIvar(const RuntimeClass* cls, const char* name);

// False when the class itself already has a method for the selector.
bool addMethod(RuntimeClass* cls, const char* selector, RuntimeIMP imp, const char* types);
// The type encoding of the method the class answers for the selector (inherited ones too);
// null when it answers none.
const char* methodTypes(const RuntimeClass* cls, const char* selector);
RuntimeIMP methodImplementation(const RuntimeClass* cls, const char* selector);

// Protocols: declared once by name; a class adopts each at most once.
bool declareProtocol(const char* name);
bool protocolExists(const char* name);
bool addProtocol(RuntimeClass* cls, const char* protocol);
// The class or one of its superclasses adopts the protocol.
bool conformsToProtocol(const RuntimeClass* cls, const char* protocol);

// A zeroed instance of a registered class; release with destroyInstance. Null for a class that
// is not registered.
RuntimeObject* createInstance(RuntimeClass* cls);
void destroyInstance(RuntimeObject* object);

} // namespace platform
