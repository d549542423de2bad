/*
 * Tracks start-up in one process-wide state: Down, PreGUI, then Ready.
 */
#include "Database/TessoraDbInit.h"

namespace {
TessoraDbInit::State s_state = TessoraDbInit::State::Down;
}

void TessoraDbInit::initPreGUIAvailable(bool /*allowUpdate*/)
{
    s_state = State::PreGUI;
}

void TessoraDbInit::initPostGUIAvailable()
{
    // Ready is reached only from PreGUI; called while Down, this changes nothing.
    if (s_state == State::PreGUI)
        s_state = State::Ready;
}

void TessoraDbInit::deInit(bool /*immediate*/)
{
    s_state = State::Down;
}

TessoraDbInit::State TessoraDbInit::state() noexcept
{
    return s_state;
}

void registerDatabaseFileTypes() {}
