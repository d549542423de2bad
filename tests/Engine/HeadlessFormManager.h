#pragma once
// A main window's form manager without a window: it answers only what a real window must answer
// (no handle, no native form manager, closing allowed) and leaves the rest to BFormManager.
// Suites derive from it to watch the calls they test.

#include "Engine/EngineCore/BFormManager.h"

namespace tessora::test {

struct HeadlessFormManager : BFormManager {
    OV::QGL::FormManager* getQGLFormManager() override { return nullptr; }
    void setWaitCursor() override {}
    void setStandardCursor() override {}
    void doInit() override {}
    void doDeInit() override {}
    void* GetOSHandle() override { return nullptr; }
    bool QueryClose() override { return true; }
};

} // namespace tessora::test
