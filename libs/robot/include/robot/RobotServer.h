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
    // programIdx. The handle is a UI variable of the script (exact name) or one of the
    // instrument's special handles (any letter case). -1 for an unknown parameter or handle, or
    // when the slot has no active script.
    int GetControlPar(int programIdx, int scriptSlot, const std::string& handle, const std::string& parameter) const;

private:
    BEngine* m_engine;
};

} // namespace ov::robot
