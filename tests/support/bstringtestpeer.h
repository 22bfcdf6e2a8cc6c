#pragma once

#include "foundation/text/bstring.h"

namespace Tr {

// Lets tests look at a string's buffer and conversion cache.
class BStringTestPeer {
public:
    static BStringContainer const* container(BString const& s) { return s.container_; }
    static int32_t count(BString const& s) {
        return s.container_->refCount.load(std::memory_order_acquire);
    }
    static BStringCache const* cache(BString const& s) { return s.container_->cache; }
};

}  // namespace Tr
