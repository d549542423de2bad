// Objects owned through AutoObjOwner go with their owner, newest first, and only then.

#include "Engine/Parameters/AutoObj.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Each Tracked writes its id into a log that outlives it when it is destroyed, so the log's order
// is the order of deletion: still empty while the owner is in scope, then 3, 2, 1 once that scope
// closes.
struct Tracked {
    Tracked(std::vector<int>& log, int id) : log(log), id(id) {}
    ~Tracked() { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

TEST(AutoObjOwner, DeletesWhatItOwnsNewestFirstWhenItGoes)
{
    std::vector<int> log;
    {
        AutoObjOwner owner;
        for (int id = 1; id <= 3; ++id)
            ASSERT_NE(owner.AddAutoObj(std::make_unique<AutoObj<Tracked>>(log, id)), nullptr);
        EXPECT_EQ(owner.AddAutoObj(std::unique_ptr<AutoObj<Tracked>>()), nullptr);
        EXPECT_EQ(owner.NumAutoObjs(), 3);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
}

} // namespace
