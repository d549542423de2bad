#pragma once
// The editor's part of start-up and shut-down. InitAppModule would register the program's UI
// resource container "Tessora", the editor's form and control classes and its drag-and-drop
// formats; none of them exist yet, so it only records that the editor is set up (and DeInitAppModule
// does nothing, as it will). Module: the editor's process-wide state (so far only whether it is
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
