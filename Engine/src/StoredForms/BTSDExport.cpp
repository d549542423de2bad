// The sound export's file type.
#include "Engine/StoredForms/BTSDExport.h"

namespace {

constexpr const char* kExtension = "tsd";
constexpr const char* kMacTypeCode = "OvSh";

} // namespace

void BTSDExport::staticInit()
{
    // Still registered from an earlier start, unless the manager has been taken down since, which
    // takes every registration with it. The type is looked up rather than compared by address
    // alone: a descriptor made since may sit where the old one was.
    using OV::GP::FileTypeManager;
    if (s_type != nullptr) {
        const OV::GP::FileTypeDescr* found = FileTypeManager::getUniqueTypeForExtension(kExtension);
        if (found == s_type && found != FileTypeManager::getStdType(OV::GP::eFileTypeUnknown))
            return;
    }
    s_type = nullptr;
    s_handle = FileTypeManager::beginRegister();
    if (!s_handle.isValid())
        return;
    s_type = FileTypeManager::registerType("Sound", "Sounds", kExtension, kMacTypeCode);
    FileTypeManager::endRegister(s_handle);
}

void BTSDExport::staticDeInit()
{
    if (!s_handle.isValid())
        return;
    OV::GP::FileTypeManager::unregister(s_handle);
    // The descriptor goes with its batch. Only the newest batch can be taken back: an older one
    // stays registered (and its handle kept) until the manager itself is taken down.
    if (!s_handle.isValid())
        s_type = nullptr;
}
