#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/containers/blists.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/twndmessagelistener.h"
#include "model/ttranstype.h"
#include "platform/keyboard/keycapture.h"

namespace Tr {

/** What global capture watches. */
enum TMsgCaptureType : int {
    mctShell = 0,     ///< application and window activation
    mctKeyboard = 1,  ///< keys
    mctMouse = 2,     ///< mouse buttons, moves and wheel
};

/** "SHELL", "KEYBOARD", "MOUSE". */
extern const char* const EventNames[3];

/** Hears every key of the session, on the main thread. */
class MsgCapture_KeyListener {
public:
    virtual void OnGlobalKey(const KeyData& key) = 0;

protected:
    ~MsgCapture_KeyListener() = default;
};

/** Hears activations; the window is always null. Nothing on this system reports them. */
class MsgCapture_ShellListener {
public:
    virtual void OnGlobalAppActivated(void* window, BString title) = 0;
    virtual void OnGlobalWindowActivated(void* window, BString title) = 0;
    virtual void OnGlobalReserved(void* window, BString title) = 0;
    virtual void OnGlobalWindowDisposed(void* window, BString title) = 0;

protected:
    ~MsgCapture_ShellListener() = default;
};

/** Hears the mouse. Nothing on this system reports it. */
class MsgCapture_MouseListener {
public:
    virtual void OnGlobalMouseButton(int isUp, int button, int clickCount, int x, int y) = 0;
    virtual void OnGlobalMouseMove(int x, int y) = 0;
    virtual void OnGlobalMouseWheel(int delta, int axis, int x, int y) = 0;

protected:
    ~MsgCapture_MouseListener() = default;
};

/** The registry of global-capture listeners. The first listener of a type starts that type's
    capture, the last one leaving stops it; listeners are told on the main thread, in
    registration order.

    One per process (instance()), deleted at shutdown through the shutdown registry; after
    that instance() throws. Registration may come from any thread: the lists are under a lock
    of their own, and delivery tells the listeners registered when the event arrives, without
    the lock, so a listener may register or leave while it is told. A listener that leaves on
    another thread than the main one may still get the call in progress there. */
class MsgCaptureManager : public AutoDelete {
public:
    /** The one instance, made on first use. Throws Tr::Exception "Cannot re-instanciate
        MsgCaptureManager!" once it was destroyed. Any thread. */
    static MsgCaptureManager* instance();
    /** Whether the instance exists. */
    static bool IsInstanceAllocated();

    /** True at once for a listener already registered. For the first listener of the type the
        type's start runs first, and its false result returns false without registering.
        Then the listener is appended; true. A null listener gives false. */
    bool startKey(MsgCapture_KeyListener* listener);
    bool startMouse(MsgCapture_MouseListener* listener);
    bool startShell(MsgCapture_ShellListener* listener);
    /** False for a listener that is not registered. Otherwise removes it, and when it was the
        last of its type runs the type's stop (its result ignored); true. */
    bool stopKey(MsgCapture_KeyListener* listener);
    bool stopMouse(MsgCapture_MouseListener* listener);
    bool stopShell(MsgCapture_ShellListener* listener);

    int keyListenerCount() const;

    /** Forgets the instance when it is this one and marks it destroyed. */
    ~MsgCaptureManager() override;

protected:
    MsgCaptureManager();

    /** Each: true when capture of the type is started or was asked to start. */
    virtual bool startShellImpl() = 0;
    virtual bool stopShellImpl() = 0;
    virtual bool startKeyImpl() = 0;
    virtual bool stopKeyImpl() = 0;
    virtual bool startMouseImpl() = 0;
    virtual bool stopMouseImpl() = 0;

    bool notifyEveryActivation = true;
    BString lastTitle;

    /** Guards the three lists; held while a type starts or stops. */
    mutable std::recursive_mutex listLock_;
    BList<MsgCapture_ShellListener*> shellListeners;  // under listLock_
    BList<MsgCapture_KeyListener*> keyListeners;      // under listLock_
    BList<MsgCapture_MouseListener*> mouseListeners;  // under listLock_

    static MsgCaptureManager* inst;       // under the instance lock
    static int hadAlreadyBeenDestroyed;   // under the instance lock
};

/** The registry's implementation on this system: key capture comes from the platform's
    capture service (platform/keyboard/keycapture.h), whose events the service's thread posts
    to the main thread; shell and mouse capture are kept as requests, since nothing here
    reports them.

    Start and stop requests may come from any thread; the work is done on the main thread
    through this object's main-thread message handle (messages 1 start and 2 stop, the type
    as first parameter). Captured keys are posted as message 3 and told to the key listeners
    there; a change of the held modifiers is told as presses and releases of the modifier
    keys.

    Deleting it (normally at shutdown) stops a running capture at once and drops the
    messages still queued for it, whatever thread deletes it. */
class MsgCaptureManagerImpl : public MsgCaptureManager,
                              public TWndMessageListener,
                              private Platform::KeyCaptureSink {
public:
    /** The message numbers. */
    static constexpr unsigned kMsgStart = 1;
    static constexpr unsigned kMsgStop = 2;
    static constexpr unsigned kMsgKey = 3;

    /** Not registered as the instance: instance() makes the one the system uses; tests may
        make their own. */
    MsgCaptureManagerImpl();
    ~MsgCaptureManagerImpl() override;

    /** Main thread: start, stop and captured keys. */
    void OnWindowMessage(void* hwnd, unsigned int msg, unsigned int param1, unsigned int param2,
                         int& result) override;

    /** Called by the application after it started a project: when keyboard capture is
        requested but the session cannot be watched, shows why through the installed message
        sink (importance 2). */
    void QZMaster_projectStarted(const BString& fileName);

    /** 1 while capture of the type is requested or running. */
    int isCaptureActive(TMsgCaptureType type) const;
    /** The main-thread message handle; null while none is needed. */
    void* queueHandle() const;

protected:
    bool startShellImpl() override { return startImpl(mctShell); }
    bool stopShellImpl() override { return stopImpl(mctShell); }
    bool startKeyImpl() override;
    bool stopKeyImpl() override { return stopImpl(mctKeyboard); }
    bool startMouseImpl() override { return startImpl(mctMouse); }
    bool stopMouseImpl() override { return stopImpl(mctMouse); }

private:
    bool startImpl(TMsgCaptureType type);
    bool stopImpl(TMsgCaptureType type);
    void startFromMessageQueueThread(TMsgCaptureType type);
    void stopFromMessageQueueThread(TMsgCaptureType type);
    void deliverKey(unsigned param1, unsigned param2);
    void tellKey(const KeyData& key);
    void onCapturedKey(const Platform::CapturedKey& key) override;

    uint32_t lastModifiers = 0;         // main thread only
    bool handlerInstalled_ = false;     // main thread only
    bool keyCaptureRunning_ = false;    // main thread (or the destructor)
    // Written under listLock_; the capture thread reads it without the lock, which the main
    // thread holds while it waits for that thread to stop.
    std::atomic<void*> queueHandle_{nullptr};
    int captureActive[3] = {0, 0, 0};   // under listLock_
};

/** 1 when the session's keys can be watched (the capture service says capture can start). */
int isAssistiveDeviceAccessEnabled();

/** Fills virtual key, scan code and, for keys found in the key table, the extended flag of a
    captured key from its key code, one-byte character and Unicode character; repeated and
    down stay as the caller set them. A key the table does not know gets virtual key 0 and
    its key code as scan code. */
void FillKeyDataFromMacKeys(KeyData& key, unsigned long keyCode, unsigned char charCode,
                            unsigned short unicode);

/** Where the capture's user messages go (the application's message window); null drops
    them. Any thread. */
using TCaptureShowMessageProc = void (*)(const BString& text, int importance);
void SetCaptureShowMessage(TCaptureShowMessageProc proc);

}  // namespace Tr
