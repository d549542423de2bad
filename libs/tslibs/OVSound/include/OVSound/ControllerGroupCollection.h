#pragma once
// OV::SOUND::ControllerGroupCollection: the named groups of controller assignments stored with a
// sound. A plain value owned by the object it describes; one thread at a time.

#include <string>
#include <vector>

namespace OV::SOUND {

class ControllerGroupCollection {
public:
    struct Group {
        std::string name;
        std::vector<std::string> controllers;
    };

    std::vector<Group> groups;

    bool empty() const noexcept { return groups.empty(); }
    void reset() { groups.clear(); }
};

} // namespace OV::SOUND
