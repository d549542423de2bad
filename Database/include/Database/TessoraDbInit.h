#pragma once
// TessoraDbInit: start-up and shut-down of the sound database. The database itself is not part of
// the program yet: the steps record how far start-up has come, so that shut-down and the callers
// that need the database ready can tell; no database file is opened or created. Main thread.

class TessoraDbInit {
public:
    TessoraDbInit() = delete;

    // Before any window exists. `allowUpdate`: the database may be brought up to date.
    static void initPreGUIAvailable(bool allowUpdate);
    // Once the main window exists.
    static void initPostGUIAvailable();
    // `immediate`: the process ends at once, nothing is written back.
    static void deInit(bool immediate);

    enum class State { Down, PreGUI, Ready };
    static State state() noexcept;
};

// Registers the file types of the sound database with the file-type manager; none so far.
void registerDatabaseFileTypes();
