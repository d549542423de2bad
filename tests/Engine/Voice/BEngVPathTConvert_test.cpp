// The conversion library's finish callback filling the engine's virtual-path list.

#include "Engine/Voice/BEngVPathTConvert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

SamplerObject object(const std::string& name, bool folder)
{
    SamplerObject o;
    o.name = name;
    o.path = "/library/" + name;
    o.type = folder ? SamplerObject::kTypeFolder : SamplerObject::kTypeNone;
    return o;
}

TEST(BEngVPathTConvert, PrepareAndProgressGoOn)
{
    PrepareInfo prepare;
    ProgressInfo progress;
    EXPECT_EQ(BEngVP_TCVPrepareFunc(&prepare, nullptr), 1);
    EXPECT_EQ(BEngVP_TCVProgressFunc(&progress, 1, 2, nullptr), 1);
}

// Count-only mode counts every object and writes nothing; folders-only keeps the folders; the
// list never grows past its capacity (the entries are exactly that many, so the address
// sanitizer sees a write past them).
TEST(BEngVPathTConvert, FinishCollectsByMode)
{
    std::vector<SamplerObject> objects = {object("Strings", true), object("Pad.otm", false), object("Drums", true),
                                          object("Keys", true)};
    struct Case {
        const char* name;
        bool foldersOnly, countOnly;
        int capacity;
        std::vector<std::string> names;
        int count;
    };
    for (const Case& c : {Case{"all", false, false, 4, {"Strings", "Pad.otm", "Drums", "Keys"}, 4},
                          Case{"folders", true, false, 4, {"Strings", "Drums", "Keys"}, 3},
                          Case{"count only", false, true, 0, {}, 4},
                          Case{"capacity", false, false, 2, {"Strings", "Pad.otm"}, 2}}) {
        SCOPED_TRACE(c.name);
        auto elements = std::make_unique<BVPathElement[]>(static_cast<std::size_t>(c.capacity));
        BEngVP_TCVContext context{elements.get(), c.capacity, 0, c.foldersOnly, c.countOnly};
        EXPECT_EQ(BEngVP_TCVFinishFunc(objects.data(), static_cast<int>(objects.size()), &context), 1);
        EXPECT_EQ(context.count, c.count);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(std::string(elements[i].name), c.names[i]);
            EXPECT_FALSE(elements[i].path.IsEmpty());
        }
    }
}

// Names go into the system code page (Mac Roman), cut to 127 bytes and zero-terminated.
TEST(BEngVPathTConvert, NamesInTheSystemCodePage)
{
    std::vector<SamplerObject> objects = {object("Caf\xC3\xA9 \xE2\x82\xAC", false), object(std::string(300, 'x'), false)};
    BVPathElement elements[2];
    BEngVP_TCVContext context{elements, 2, 0, false, false};
    BEngVP_TCVFinishFunc(objects.data(), 2, &context);
    EXPECT_EQ(std::string(elements[0].name), "Caf\x8E \xDB");
    EXPECT_EQ(std::string(elements[1].name), std::string(127, 'x'));
}

} // namespace
