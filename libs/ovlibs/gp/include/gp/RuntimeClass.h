#pragma once
// OV::GP::OBJC::ClassFactory: builds a run-time class under a name that is free in the process
// (the base name, else the base name with a four-digit counter), so that a second copy of the
// same code can make its own class. The factory fills the caller's class variable and owns the
// class it made there: its destructor disposes of it and clears the variable. The instance
// variable accessors read and write variables of such objects by name. Used during static
// initialisation or on the main thread.

#include <cstddef>
#include <cstdint>

#include "platform/RuntimeClasses.h"

namespace OV::GP::OBJC {

using objc_class = platform::RuntimeClass;
using objc_object = platform::RuntimeObject;
using IMP = platform::RuntimeIMP;

class ClassFactory {
public:
    explicit ClassFactory(objc_class*& classVariable) noexcept : m_class(classVariable) {}
    ~ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    // A superclass name that names no class makes a root class. False when no class was made
    // (an empty base name, or the variable already holds a class).
    bool generateUniqueClass(const char* baseName, const char* superclassName);
    bool addProtocol(const char* protocolName);
    // alignmentLog2: the alignment as a power-of-two exponent.
    bool addMemberVar(const char* name, std::size_t size, std::uint8_t alignmentLog2, const char* types);
    bool addMethod(const char* selector, IMP imp, const char* types);
    // Takes the type encoding of the method the class already answers for the selector.
    bool addMethodByLookup(const char* selector, IMP imp);
    // Add methods and variables before.
    void doRegister();
    const char* getClassName() const;

private:
    objc_class*& m_class;
};

// Getters return 0 (or null), setters do nothing, when the object's class has no variable of
// that name or the variable is too small for the value.
void* getIvarPtr(objc_object* object, const char* name);
void setIvarPtr(objc_object* object, const char* name, void* value);
std::uint32_t getIvarUInt32(objc_object* object, const char* name);
void setIvarUInt32(objc_object* object, const char* name, std::uint32_t value);
float getIvarFloat(objc_object* object, const char* name);
void setIvarFloat(objc_object* object, const char* name, float value);

} // namespace OV::GP::OBJC
