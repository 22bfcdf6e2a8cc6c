#pragma once

#include <atomic>
#include <mutex>

namespace Tr {

template <class T>
class BList;

/** Base of the process-wide singletons that are deleted at the end of the program.

    Constructing one registers it with `ZorvanSystem` (as `ZorvanSystem::AddAutoDelete` does);
    `ZorvanSystem::shutdown` later deletes it through its virtual destructor. An object that is
    deleted by other means first empties its own slot in the registry, so `shutdown` skips it
    and the positions of the others stay as they were.

    An object registered from this base's constructor is in the registry before the derived
    class is made: a `shutdown` on another thread could delete it half-made. A singleton that
    may be made on another thread than the one that shuts down uses the `RegisterLater`
    constructor and registers itself (`ZorvanSystem::AddAutoDelete`) once it is whole.

    Not copyable: a copy would not be the object that registered. */
class AutoDelete {
public:
    AutoDelete();
    virtual ~AutoDelete();

    AutoDelete(const AutoDelete&) = delete;
    AutoDelete& operator=(const AutoDelete&) = delete;

protected:
    struct RegisterLater {};
    /** Does not register; the derived object registers itself once it is made. */
    explicit AutoDelete(RegisterLater) {}
};

/** The registry of `AutoDelete` objects, in the order in which they registered.

    All members are static. The registry is made at the first registration and deleted at the
    end of `shutdown`. Registration, removal and `shutdown` may be called from any thread; they
    take the registry's own lock, which is never held while an object is being deleted, so a
    destructor may end threads that register or remove objects themselves. */
class ZorvanSystem {
public:
    /** Appends the object unless it is already registered. Refused (nothing happens) while
        shutting down; a null object is ignored. */
    static void AddAutoDelete(AutoDelete* object);

    /** Removes the first slot holding the object (later slots move up) and returns 1; 0 when
        the object is not registered, when there is no registry, or while shutting down. */
    static int RemoveAutoDelete(AutoDelete* object);

    /** 1 when the registry exists and has at least one slot, empty slots included. */
    static int hasAutoDeletes();

    /** 1 only while `shutdown` runs, inside the destructors it calls included. */
    static int isShuttingDown();

    /** Deletes every registered object in registration order, then the registry itself, and
        clears the shutting-down flag again. An object that a destructor deletes before its turn
        is skipped; objects constructed meanwhile are not registered. Nothing happens when there
        is no registry or a shutdown is already running. */
    static void shutdown();

private:
    friend class AutoDelete;
    static void clearSlot(AutoDelete* object);

    static std::mutex& lock();
    static BList<AutoDelete*>* registry_;    // under lock(); null before the first registration
    static std::atomic<bool> shuttingDown_;  // written under lock(), read anywhere
};

}  // namespace Tr
