#include "platform/system/osversion.h"

#include <atomic>

namespace Tr::Platform {
namespace {

std::atomic<int> systemVersion{kDefaultSystemVersion};
std::atomic<bool> queryFails{false};

// The platform's "selector unknown" error.
constexpr int kUnknownSelector = -5551;

}  // namespace

int queryVersion(unsigned selector, int& response) {
    if (selector != kSystemVersionSelector || queryFails.load())
        return kUnknownSelector;
    response = systemVersion.load();
    return 0;
}

void setSystemVersionForTest(int packedVersion) {
    systemVersion.store(packedVersion);
}

void setVersionQueryFailsForTest(bool fails) {
    queryFails.store(fails);
}

}  // namespace Tr::Platform
