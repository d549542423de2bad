#include "moldari/data/Object.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stands in for struct and vector objects, which keep the base text form.
class PlainObject : public ov::moldari::data::Object {};

class TextObject : public ov::moldari::data::Object {
public:
    std::string toString() const override { return "text"; }
};

} // namespace

TEST(MoldariObject, BaseTextFormIsEmptyAndOverridesDispatch)
{
    const PlainObject plain;
    const TextObject text;
    const ov::moldari::data::Object& plainBase = plain;
    const ov::moldari::data::Object& textBase = text;
    EXPECT_EQ(plainBase.toString(), "");
    EXPECT_EQ(textBase.toString(), "text");
}
