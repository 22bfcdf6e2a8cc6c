// The one capture registry of the process: made once, gone for good once destroyed. A program
// of its own, since the destruction cannot be undone.

#include "runtime/keys/msgcapturemanager.h"

#include <gtest/gtest.h>

#include "foundation/system/autodelete.h"
#include "foundation/text/exception.h"
#include "platform/mainloop/mainloop.h"

namespace Tr {
namespace {

TEST(MsgCaptureManagerInstance, IsMadeOnceAndNeverAgainAfterTheShutdownDeletedIt)
{
    EXPECT_FALSE(MsgCaptureManager::IsInstanceAllocated());
    MsgCaptureManager* first = MsgCaptureManager::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MsgCaptureManager::instance(), first);
    EXPECT_TRUE(MsgCaptureManager::IsInstanceAllocated());

    ZorvanSystem::shutdown();
    MainLoop::pump();
    EXPECT_FALSE(MsgCaptureManager::IsInstanceAllocated());
    try {
        MsgCaptureManager::instance();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot re-instanciate MsgCaptureManager!");
    }
}

}  // namespace
}  // namespace Tr
