#pragma once
// The editor's part of start-up and shut-down. InitAppModule registers the program's UI resource
// container "Tessora" and records that the editor is set up; the editor's form and control
// classes and its drag-and-drop formats do not exist yet (DeInitAppModule does nothing, as it
// will: the resource map is emptied by the module's shut-down). Module: the editor's process-wide state (so far only whether it is
// initialised). Main thread, at start-up and shut-down.

void InitAppModule();
void DeInitAppModule();
bool IsAppModuleInitialized() noexcept;

class Module {
public:
    Module() = delete;

    static void Initialize() noexcept;
    static void UnInitialize() noexcept;
    static bool IsInitialized() noexcept;
};
