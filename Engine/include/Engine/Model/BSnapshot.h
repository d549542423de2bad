#pragma once
// BSnapshot: the current snapshot record of one instrument (sound info, controller groups, item
// uuid, name and path). Embedded in its instrument; control threads only. Every record takes the
// next number of a process-wide counter so that the user interface can tell snapshots apart.

#include "Core/BFileName.h"
#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/ItemUuid.h"
#include "OVSound/SoundInfo2.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class BProgram;

class BSnapshot {
public:
    explicit BSnapshot(BProgram* program);
    ~BSnapshot();
    BSnapshot(const BSnapshot&) = delete;
    BSnapshot& operator=(const BSnapshot&) = delete;

    BProgram* GetProgram() const noexcept { return m_program; }
    std::int32_t GetId() const noexcept { return m_id; }
    // Numbers handed out so far; the next record gets this one.
    static std::int32_t NextId() noexcept { return s_nextId.load(); }

    OV::SOUND::SoundInfo2 soundInfo;
    OV::SOUND::ControllerGroupCollection controllerGroups;
    std::unique_ptr<OV::SOUND::ItemUuid> uuid;
    std::string name;
    BFileName path;

private:
    static inline std::atomic<std::int32_t> s_nextId{0};

    BProgram* m_program = nullptr;
    std::int32_t m_id = 0;
};
