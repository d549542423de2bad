#pragma once
// BTSDExport: the export of instruments as sound files. staticInit registers the file type of
// those files with the platform's file-type manager; staticDeInit takes the registration back.
// Main thread, at start-up (after the file-type manager is set up) and shut-down.

#include "gp/FileTypeManager.h"

class BTSDExport {
public:
    BTSDExport() = delete;

    static void staticInit();
    static void staticDeInit();
    static bool IsRegistered() noexcept { return s_type != nullptr; }
    // The registered type; null when not registered.
    static const OV::GP::FileTypeDescr* GetFileType() noexcept { return s_type; }

private:
    static inline OV::GP::FileTypeManager::RegistrationHandle s_handle{};
    static inline const OV::GP::FileTypeDescr* s_type = nullptr;
};
