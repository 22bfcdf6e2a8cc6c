#include "platform/keyboard/hidsystem.h"

#include <gtest/gtest.h>

#include "platform/keyboard/recordinghidbackend.h"

namespace Tr::Platform {
namespace {

HidEvent keyDown(uint16_t ch)
{
    HidEvent e;
    e.type = kHidKeyDown;
    e.data.charCode = ch;
    return e;
}

class HidSystem : public ::testing::Test {
protected:
    void TearDown() override { setHidBackend(nullptr); }
};

TEST_F(HidSystem, IsHeadlessUntilABackendIsInstalled)
{
    setHidBackend(nullptr);
    EXPECT_EQ(hidConnection(), 0u);
    hidPostEvent(1, keyDown('a'));
    EXPECT_EQ(hidKeyThreshold(), kHidDefaultKeyThreshold);
    EXPECT_EQ(hidKeyRepeatThreshold(), kHidDefaultKeyRepeatThreshold);
}

TEST_F(HidSystem, OpensOnFirstUseAndRetriesAFailedOpen)
{
    RecordingHidBackend backend;
    backend.setAvailable(false);
    setHidBackend(&backend);
    EXPECT_EQ(hidConnection(), 0u);
    EXPECT_EQ(hidConnection(), 0u);
    EXPECT_EQ(backend.openCalls(), 2);

    backend.setAvailable(true);
    const unsigned handle = hidConnection();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(hidConnection(), handle);
    EXPECT_EQ(backend.openCalls(), 3);

    hidPostEvent(handle, keyDown('a'));
    hidPostEvent(0, keyDown('b'));
    hidPostEvent(handle + 1, keyDown('c'));
    ASSERT_EQ(backend.events().size(), 1u);
    EXPECT_EQ(backend.events()[0], keyDown('a'));
}

TEST_F(HidSystem, AHandleOfAReplacedBackendReachesNothing)
{
    RecordingHidBackend first, second;
    setHidBackend(&first);
    const unsigned old = hidConnection();
    setHidBackend(&second);
    hidPostEvent(old, keyDown('a'));
    const unsigned fresh = hidConnection();
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, old);
    hidPostEvent(fresh, keyDown('b'));
    EXPECT_TRUE(first.events().empty());
    ASSERT_EQ(second.events().size(), 1u);
    EXPECT_EQ(second.events()[0], keyDown('b'));
}

TEST_F(HidSystem, AsksTheBackendForTheRepeatThresholds)
{
    RecordingHidBackend backend;
    backend.setKeyThresholds(39, 3);
    setHidBackend(&backend);
    EXPECT_EQ(hidKeyThreshold(), 39);
    EXPECT_EQ(hidKeyRepeatThreshold(), 3);
}

}  // namespace
}  // namespace Tr::Platform
