/*
 * Builds classes at run time through ClassFactory and checks them through the platform calls. A
 * factory is tied to a class pointer owned by the caller: generating a class fills the pointer,
 * and destroying the factory disposes of the class and clears it. Methods, variables and protocols
 * are added first, doRegister then fixes the layout, and instances are made after that. The
 * subclass test relies on a base class that baseClass creates and registers on first use.
 */
#include "gp/RuntimeClass.h"

#include <gtest/gtest.h>

#include <string>

using namespace OV::GP::OBJC;

namespace {

// The base method adds 1 and the subclass method adds 10, so the total tells which of them ran.
int g_calls = 0;
void baseDraw() { ++g_calls; }
void subDraw() { g_calls += 10; }

// A registered superclass with one method and one variable, as the platform's own classes
// would be; made once, disposed of at exit like the program's own factories.
objc_class* g_baseClass = nullptr;
ClassFactory g_baseFactory(g_baseClass);

// The static initialiser runs once and stops at the first step that fails, in which case callers
// get null on each call.
objc_class* baseClass()
{
    static const bool s_made = [] {
        return g_baseFactory.generateUniqueClass("TestsViewBase", nullptr) &&
               g_baseFactory.addMethod("drawRect:", &baseDraw, "v@:{CGRect=dddd}") &&
               g_baseFactory.addMemberVar("m_base", sizeof(void*), 3, "^v");
    }();
    // Registration comes after the variable is added, because a registered class takes no more
    // variables. The check keeps later calls from registering again.
    if (s_made && !platform::isRegistered(g_baseClass))
        g_baseFactory.doRegister();
    return s_made ? g_baseClass : nullptr;
}

} // namespace

TEST(ClassFactory, TakenNamesGetAFourDigitCounter)
{
    objc_class* first = nullptr;
    objc_class* second = nullptr;
    objc_class* third = nullptr;
    // All three factories stay alive together, so the plain name is still taken when the second
    // and third ask for it.
    ClassFactory a(first);
    ClassFactory b(second);
    ClassFactory c(third);
    ASSERT_TRUE(a.generateUniqueClass("TestsWindow", "NSObject"));
    ASSERT_TRUE(b.generateUniqueClass("TestsWindow", "NSObject"));
    ASSERT_TRUE(c.generateUniqueClass("TestsWindow", "NSObject"));
    EXPECT_STREQ(a.getClassName(), "TestsWindow");
    EXPECT_STREQ(b.getClassName(), "TestsWindow0001");
    EXPECT_STREQ(c.getClassName(), "TestsWindow0002");
    // An unknown superclass makes a root class.
    EXPECT_EQ(platform::superclassOf(first), nullptr);
}

TEST(ClassFactory, DestructionDisposesTheClassAndFreesItsName)
{
    objc_class* cls = nullptr;
    {
        ClassFactory factory(cls);
        ASSERT_TRUE(factory.generateUniqueClass("TestsPanel", nullptr));
        EXPECT_EQ(platform::lookUpClass("TestsPanel"), cls);
    }
    // Leaving the scope ran the factory's destructor, which reset the caller's pointer as well as
    // removing the name.
    EXPECT_EQ(cls, nullptr);
    EXPECT_EQ(platform::lookUpClass("TestsPanel"), nullptr);

    objc_class* never = nullptr;
    {
        // A factory that never generated a class has no name, and its destructor leaves the
        // pointer null.
        ClassFactory unused(never);
        EXPECT_EQ(unused.getClassName(), nullptr);
    }
    EXPECT_EQ(never, nullptr);
}

TEST(ClassFactory, MethodsAndVariablesOfASubclass)
{
    // This call must come first: it registers the base class that generateUniqueClass looks up by
    // name below.
    ASSERT_NE(baseClass(), nullptr);
    objc_class* cls = nullptr;
    ClassFactory factory(cls);
    ASSERT_TRUE(factory.generateUniqueClass("TestsView", "TestsViewBase"));
    // No type string is passed here; it is copied from the inherited method, as the methodTypes
    // check further down confirms.
    EXPECT_TRUE(factory.addMethodByLookup("drawRect:", &subDraw));
    EXPECT_FALSE(factory.addMethodByLookup("mouseDown:", &subDraw)); // nothing inherited to copy
    EXPECT_FALSE(factory.addMethod("drawRect:", &subDraw, "v@:"));  // already there
    // The third argument goes with the size as a power of two: 0 for one byte, 2 for four bytes, 3
    // for an eight-byte pointer.
    EXPECT_TRUE(factory.addMemberVar("m_count", 4, 2, "I"));
    EXPECT_TRUE(factory.addMemberVar("m_gain", 4, 2, "f"));
    EXPECT_TRUE(factory.addMemberVar("m_owner", sizeof(void*), 3, "@"));
    EXPECT_FALSE(factory.addMemberVar("m_count", 4, 2, "I"));
    EXPECT_FALSE(factory.addProtocol("TestsUnknownProtocol"));
    // A protocol has to be known to the platform before a class can adopt it, and adopting it a
    // second time is refused.
    ASSERT_TRUE(platform::declareProtocol("TestsDelegate"));
    EXPECT_TRUE(factory.addProtocol("TestsDelegate"));
    EXPECT_FALSE(factory.addProtocol("TestsDelegate"));
    factory.doRegister();
    EXPECT_FALSE(factory.addMemberVar("m_late", 4, 2, "I")); // the layout is fixed once registered

    EXPECT_STREQ(platform::methodTypes(cls, "drawRect:"), "v@:{CGRect=dddd}");
    // The counter is shared by the whole file, so it is cleared first; 10 then means the override
    // ran and the base method did not.
    g_calls = 0;
    platform::methodImplementation(cls, "drawRect:")();
    EXPECT_EQ(g_calls, 10);

    objc_object* object = platform::createInstance(cls);
    ASSERT_NE(object, nullptr);
    int owner = 0;
    setIvarUInt32(object, "m_count", 0xC0FFEEu);
    setIvarFloat(object, "m_gain", 0.5f);
    setIvarPtr(object, "m_owner", &owner);
    setIvarPtr(object, "m_base", &g_calls); // inherited
    EXPECT_EQ(getIvarUInt32(object, "m_count"), 0xC0FFEEu);
    EXPECT_EQ(getIvarFloat(object, "m_gain"), 0.5f);
    EXPECT_EQ(getIvarPtr(object, "m_owner"), &owner);
    EXPECT_EQ(getIvarPtr(object, "m_base"), &g_calls);

    // Unknown names: getters give 0, setters change nothing.
    setIvarFloat(object, "m_missing", 2.0f);
    setIvarUInt32(object, "m_missing", 1);
    EXPECT_EQ(getIvarUInt32(object, "m_missing"), 0u);
    EXPECT_EQ(getIvarFloat(object, "m_missing"), 0.0f);
    EXPECT_EQ(getIvarPtr(object, "m_missing"), nullptr);
    // Reading the known variables again shows that the setters with an unknown name did not touch
    // their neighbours.
    EXPECT_EQ(getIvarUInt32(object, "m_count"), 0xC0FFEEu);
    EXPECT_EQ(getIvarFloat(object, "m_gain"), 0.5f);
    // The instance goes before the factory leaves scope and disposes of its class.
    platform::destroyInstance(object);
}

TEST(ClassFactory, ValueWiderThanItsVariableIsNotWritten)
{
    objc_class* cls = nullptr;
    ClassFactory factory(cls);
    ASSERT_TRUE(factory.generateUniqueClass("TestsFlags", nullptr));
    ASSERT_TRUE(factory.addMemberVar("m_flag", 1, 0, "c"));
    factory.doRegister();
    objc_object* object = platform::createInstance(cls);
    ASSERT_NE(object, nullptr);
    // The instance is one pointer and one byte with no padding, so a four-byte write at the
    // variable would run three bytes past its end.
    ASSERT_EQ(platform::instanceSize(cls), sizeof(void*) + 1);
    setIvarUInt32(object, "m_flag", 0xFFFFFFFFu); // would run past the end of the instance
    EXPECT_EQ(getIvarUInt32(object, "m_flag"), 0u);
    platform::destroyInstance(object);
}
