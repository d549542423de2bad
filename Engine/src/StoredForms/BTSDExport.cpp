// The sound export's file type.
#include "Engine/StoredForms/BTSDExport.h"

void BTSDExport::staticInit()
{
    if (s_type != nullptr)
        return;
    s_handle = OV::GP::FileTypeManager::beginRegister();
    if (!s_handle.isValid())
        return;
    s_type = OV::GP::FileTypeManager::registerType("Sound", "Sounds", "tsd", "OvSh");
    OV::GP::FileTypeManager::endRegister(s_handle);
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
