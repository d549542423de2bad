#pragma once
// RobotServer: the keywords of the remote test-automation server that read the state of a
// running engine. Holds a non-owning pointer to the engine; the transport that receives the
// keywords is not built yet. Keywords run on the control thread, like the engine commands.

#include <string>

class BEngine;

namespace ov::robot {

class RobotServer {
public:
    explicit RobotServer(BEngine* engine) noexcept : m_engine(engine) {}

    // The value of script control parameter `parameter` (any letter case, e.g.
    // "$CONTROL_PAR_VALUE") of the UI handle `handle` in script slot `scriptSlot` of instrument
    // programIdx, element `index` where the control has elements. The handle is a variable of
    // the script (as the script compares names: in any letter case) or one of the instrument's
    // special handles (any letter case). -1 for an unknown parameter or handle, or when the slot
    // has no active script; 0 (with the script's warning) for a name that is no control.
    int GetControlPar(int programIdx, int scriptSlot, const std::string& handle, const std::string& parameter,
                      int index = 0) const;

private:
    BEngine* m_engine;
};

} // namespace ov::robot
