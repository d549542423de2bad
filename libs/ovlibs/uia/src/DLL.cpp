/*
 * Wraps the dlopen family so that empty paths, null handles and null symbol names are answered
 * here and never reach the loader.
 */
#include "uia/DLL.h"

#include <dlfcn.h>

namespace OV::UIA {

DLL::Handle DLL::load(const std::string& path, bool keepUntilExit) {
    if (path.empty())
        return nullptr; // dlopen(nullptr) would hand back the main program
    // RTLD_NODELETE keeps the library mapped even after unload() closes the handle.
    return ::dlopen(path.c_str(), keepUntilExit ? RTLD_LAZY | RTLD_NODELETE : RTLD_LAZY);
}

void* DLL::getProcAddress(Handle library, const char* symbolName) {
    if (!library || !symbolName)
        return nullptr;
    return ::dlsym(library, symbolName);
}

int DLL::unload(Handle library) {
    if (!library)
        return -1;
    return ::dlclose(library);
}

} // namespace OV::UIA
