#pragma once

#include <functional>

namespace Tr {

/// The main thread's queue of calls: any thread posts a call, the main thread runs the calls
/// one at a time in the order they were posted.
///
/// Headless (tests, tools) the calls wait in our own queue until the main thread runs them with
/// `pump`, `runUntil` or `run`; the main thread is the process's initial thread. The application
/// binds the loop to its GUI toolkit's message thread with `bind`; from then on the toolkit runs
/// the calls and the headless run calls do nothing.
///
/// A call that throws is caught at the dispatch and reported on the error stream; the calls
/// after it still run. Calls still queued at exit are never run.
class MainLoop {
public:
    using Call = std::function<void()>;

    /// What the application plugs in to have its toolkit's message thread run the calls.
    /// `post` may be called from any thread and must keep the order of posting; it hands
    /// each call to `MainLoop::dispatch` on the message thread.
    class Binding {
    public:
        virtual ~Binding() = default;
        virtual void post(Call call) = 0;
        virtual bool isMainThread() const = 0;
    };

    /// Queues the call for the main thread and returns at once; never runs it inside `post`,
    /// not even when called on the main thread. Safe from any thread. An empty call is ignored.
    static void post(Call call);

    /// True on the main thread (the bound message thread once a binding is installed).
    static bool isMainThread();

    /// Headless, on the main thread: runs the waiting calls, and those they post, until none is
    /// left; returns how many ran. Off the main thread or while bound: runs nothing, returns 0.
    static int pump();

    /// Headless, on the main thread: runs calls as they arrive until `done` returns true (it is
    /// asked before the first wait and after every call) or `timeoutMs` have passed; returns
    /// what `done` gave last. Off the main thread or while bound: returns `done()` at once.
    static bool runUntil(const std::function<bool()>& done, int timeoutMs);

    /// Headless, on the main thread: runs calls as they arrive until `quit` is called; returns
    /// at once off the main thread or while bound.
    static void run();

    /// Makes the running `run` return once its current call has returned; when no `run` is
    /// running, the next one returns at once. Safe from any thread.
    static void quit();

    /// Installs the toolkit binding (null removes it). The calls waiting in the headless queue
    /// are handed to the binding in their order. Called on the main thread at start-up and at
    /// shut-down; a post that runs at the same time goes to the old or the new target, never
    /// to a destroyed binding.
    static void bind(Binding* binding);

    /// Runs one call as a dispatch does: exceptions are caught and reported. For bindings.
    static void dispatch(const Call& call);
};

}  // namespace Tr
