#pragma once

namespace Tr {

/** A small reference-counting base: the count is 1 after construction, `release` deletes the
    object when it drops from 1 to 0.

    The count is a plain int, not atomic: an object shared between threads needs its owner's
    lock around `addRef` and `release`. */
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    /** Expects the count to be 0 (a debug expectation that does nothing). */
    virtual ~RefCounted() = default;

    /** Raises the count by 1. */
    void addRef() const { ++refCount_; }

    /** Lowers the count by 1 and deletes the object through its virtual destructor when the
        count went from 1 to 0. */
    void release() const {
        if (--refCount_ == 0) {
            delete this;
        }
    }

private:
    mutable int refCount_ = 1;
};

}  // namespace Tr
