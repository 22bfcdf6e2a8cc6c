#pragma once

#include <cstdint>

namespace Tr {

class BString;

/** A message target on the main thread, under Windows-style names.

    A target registers with `AllocateHwnd` and gets a handle (the target itself, as an opaque
    pointer; null is never a valid handle). Any thread may then post a message (a number and
    two parameters) to the handle with `BMsgQueue_Post`; the main loop delivers the messages
    one at a time, in posting order, to `OnWindowMessage`. Shortly after each registration the
    target also gets `OnMessageQueueCreated` on the main thread, never inside `AllocateHwnd`.

    A message reaches its target only while the target is registered: messages still queued for
    a target that `DestroyHwnd` removed, or that was deleted, are dropped at delivery. A target
    may call `DestroyHwnd` from inside its own `OnWindowMessage`. When another thread removes a
    target while the main thread is delivering to it, `DestroyHwnd` waits for that delivery to
    return; a target that may be deleted off the main thread therefore calls `DestroyHwnd` in
    its own destructor, before its members go. The base destructor removes whatever
    registrations are left.

    The owner of a target creates and deletes it; the registry never deletes targets. */
class TWndMessageListener {
public:
    TWndMessageListener() = default;
    TWndMessageListener(const TWndMessageListener&) = delete;
    TWndMessageListener& operator=(const TWndMessageListener&) = delete;

    /** Removes every registration of this target that is still listed. */
    virtual ~TWndMessageListener();

    /** On the main thread, after a registration of this target. Does nothing by default. */
    virtual void OnMessageQueueCreated(void* hwnd);

    /** On the main thread, for a message posted to this target; `result` starts at 0 and is
        not used afterwards. */
    virtual void OnWindowMessage(void* hwnd, unsigned int message, unsigned int param1,
                                 unsigned int param2, int& result) = 0;
};

/** Installs the delivery handler when none is, appends the target to the registered targets
    (a target already there is listed once more) and queues its `OnMessageQueueCreated`.
    Returns the handle; null for a null target. The name is accepted and not used. Any thread. */
void* AllocateHwnd(TWndMessageListener* target, const BString& name);

/** The same with a generated name ("XQV.1" followed by a random number). */
void* AllocateHwnd(TWndMessageListener* target);

/** Removes the first registration of the handle; when that was the last registration of any
    target, removes the delivery handler. A handle that is not registered changes nothing.
    Messages still queued for a target that is no longer registered are not delivered. Any
    thread; off the main thread it waits for a delivery to this target in progress. */
void DestroyHwnd(void* hwnd);

/** Queues the message for the main thread and returns 1 at once; 0 for a null handle (nothing
    is queued). Any thread; never waits for the delivery. */
int BMsgQueue_Post(void* hwnd, unsigned int message, unsigned int param1, unsigned int param2);

/** The kinds of queued event. */
enum BMsgQueueEventKind {
    kBMsgQueueTargetRegistered = 1,  ///< calls OnMessageQueueCreated
    kBMsgQueueMessage = 2,           ///< calls OnWindowMessage
    kBMsgQueueReserved = 3,          ///< known to the handler, never posted, ignored
};

/** One queued event as the main loop hands it to the handler. */
struct BMsgQueueEvent {
    int kind = 0;
    void* target = nullptr;
    unsigned int message = 0;
    unsigned int param1 = 0;
    unsigned int param2 = 0;
    uint64_t registration = 0;  ///< which registration of the target it was posted for
};

/** The delivery handler, on the main thread: calls the target's operation for its kind when
    the handler is installed and the target still holds the registration the event was posted
    for; drops the event otherwise. Always returns 0 (handled). */
int BMsgQueue_MessageCallback(const BMsgQueueEvent& event);

/** Installs the delivery handler; 1 on success (always, also when it was installed). */
int BMsgQueue_runLoopStarted();

/** Removes the delivery handler; events delivered meanwhile are dropped. */
void BMsgQueue_runLoopStopped();

/** 1 while the delivery handler is installed. For tests and diagnostics. */
int BMsgQueue_isHandlerInstalled();

}  // namespace Tr
