/*
 * Checks the reference counting of the object base class: when the last release destroys, how a
 * release hook can change that, and which misuses trip an assertion. The Counted class reports its
 * destruction through a flag owned by the test, so the flag can still be read after the object is
 * gone.
 */
#include "ovcore/ovobject.h"

#include <gtest/gtest.h>

namespace {

class Counted : public Core::Object
{
public:
    explicit Counted(bool& destroyed) : mDestroyed(destroyed) {}
    ~Counted() override { mDestroyed = true; }

private:
    // Refers to the caller's variable, which must outlive the object.
    bool& mDestroyed;
};

TEST(ObjectTest, LastReleaseDestroysTheObject)
{
    bool destroyed = false;
    auto* object = new Counted(destroyed);
    // A new object starts at count 0, not 1, so its creator has to add the first reference.
    EXPECT_EQ(object->addRef(), 1);
    EXPECT_EQ(object->addRef(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(ObjectTest, ReleaseHookDecidesAboutDestruction)
{
    bool destroyed = false;
    auto* object = new Counted(destroyed);
    // Keeps the object at 0 and destroys it once the count comes back to 0 a second time.
    static int zeroCount;
    zeroCount = 0;
    // The hook's result decides whether the object is destroyed. The first drop to 0 makes
    // zeroCount 1 and returns false; the second makes it 2 and returns true. The counter is static
    // because the lambda cannot capture.
    object->setReleaseHook(
        [](Core::Object*, int newCount) { return newCount == 0 && ++zeroCount == 2; });
    object->addRef();
    EXPECT_EQ(object->release(), 0);
    EXPECT_FALSE(destroyed);
    object->addRef();
    EXPECT_EQ(object->release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(ObjectDeathTest, ReleaseBelowZeroIsAnAssertionFailure)
{
    // The hook keeps the object alive at 0, so the second release meets a live object and takes
    // the count to -1.
    EXPECT_DEATH(
        {
            bool destroyed = false;
            auto* object = new Counted(destroyed);
            object->setReleaseHook([](Core::Object*, int) { return false; });
            object->addRef();
            object->release();
            object->release();
        },
        "Assertion failed \"value >= 0\"");
}

TEST(ObjectDeathTest, DestroyingAReferencedObjectIsAnAssertionFailure)
{
    // The hook asks for destruction at whatever count. After two references and one release the
    // count is still 1 when the destructor checks it.
    EXPECT_DEATH(
        {
            bool destroyed = false;
            auto* object = new Counted(destroyed);
            object->setReleaseHook([](Core::Object*, int) { return true; });
            object->addRef();
            object->addRef();
            object->release();
        },
        "Assertion failed \"mRefCounter == 0\"");
}

} // namespace
