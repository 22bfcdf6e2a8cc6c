#include "runtime/keys/msgcapturemanager.h"

#include <atomic>
#include <vector>

#include "foundation/system/osutils.h"
#include "foundation/text/exception.h"
#include "platform/mainloop/mainloop.h"
#include "runtime/keys/keytable.h"

namespace Tr {

const char* const EventNames[3] = {"SHELL", "KEYBOARD", "MOUSE"};

MsgCaptureManager* MsgCaptureManager::inst = nullptr;
int MsgCaptureManager::hadAlreadyBeenDestroyed = 0;

namespace {

const char* const SCannotReinstantiate = "Cannot re-instanciate MsgCaptureManager!";
const char* const SCaptureErrorPrefix =
    "This Project uses the Keystroke Input Action, but an error occured activating it:\n";
const char* const SCaptureNeedsAccess =
    "You will need to enable \"access for assistive devices\" in the \"Universal Access\" "
    "pane in your Mac's System Preferences.";
const char* const SCaptureNeedsLeopard =
    "Keystroke Input only works on OS X \"Leopard\" (10.5) or higher.";

std::mutex& instanceLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

std::atomic<TCaptureShowMessageProc> g_showMessage{nullptr};

// The modifier bits in the order they are examined, and the keys they stand for.
struct ModifierKey {
    uint32_t mask;
    uint16_t virtualKey;
};
constexpr ModifierKey kModifierKeys[] = {
    {0x200, 0x10},   {0x100, 0x5B},   {0x400, 0x14},  {0x800, 0x12},    {0x1000, 0x11},
    {0x2000, 0xA1},  {0x4000, 0xA5},  {0x8000, 0xA3}, {0x10000, 0x90},  {0x20000, 0x91},
};

template <class T>
int indexIn(const BList<T*>& list, T* item)
{
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i] == item)
            return i;
    }
    return -1;
}

template <class T>
bool addListener(std::recursive_mutex& lock, BList<T*>& list, T* listener,
                 bool (*start)(MsgCaptureManager*), MsgCaptureManager* self)
{
    if (listener == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (indexIn(list, listener) >= 0)
        return true;
    if (list.count == 0 && !start(self))
        return false;
    list.add(listener);
    return true;
}

template <class T>
bool removeListener(std::recursive_mutex& lock, BList<T*>& list, T* listener,
                    bool (*stop)(MsgCaptureManager*), MsgCaptureManager* self)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const int index = indexIn(list, listener);
    if (index < 0)
        return false;
    list.remove(index);
    if (list.count == 0)
        stop(self);
    return true;
}

bool isKeypadOrArrowKey(unsigned long code)
{
    switch (code) {
    case 0x41: case 0x43: case 0x45: case 0x4B: case 0x4E: case 0x5B: case 0x5C:
    case 0x7B: case 0x7C: case 0x7D:
        return true;
    default:
        return code >= 0x51 && code <= 0x59;
    }
}

bool isFunctionKeyCode(unsigned long code)
{
    static const unsigned long codes[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62,
                                          0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B,
                                          0x71, 0x6A, 0x40, 0x4F, 0x50};
    for (unsigned long c : codes) {
        if (c == code)
            return true;
    }
    return false;
}

void fillFromRow(KeyData& key, int index)
{
    const TKeyTableEntryTag* row = getKeyTableEntry(index);
    key.virtualKey = row->winVK;
    key.scanCode = row->winVK != 0 ? 0 : row->winScanCode;
    key.extended = row->extended;
}

}  // namespace

// --- The registry ---------------------------------------------------------------------------

// Not registered here: a shutdown on another thread could delete it half-made. instance()
// registers it once it is whole.
MsgCaptureManager::MsgCaptureManager() : AutoDelete(RegisterLater{}) {}

MsgCaptureManager::~MsgCaptureManager()
{
    std::lock_guard<std::mutex> guard(instanceLock());
    if (inst == this) {
        inst = nullptr;
        hadAlreadyBeenDestroyed = 1;
    }
}

MsgCaptureManager* MsgCaptureManager::instance()
{
    MsgCaptureManager* made = nullptr;
    {
        std::lock_guard<std::mutex> guard(instanceLock());
        if (inst != nullptr)
            return inst;
        if (hadAlreadyBeenDestroyed)
            throw Exception(SCannotReinstantiate);
        made = new MsgCaptureManagerImpl();
        inst = made;
    }
    ZorvanSystem::AddAutoDelete(made);
    return made;
}

bool MsgCaptureManager::IsInstanceAllocated()
{
    std::lock_guard<std::mutex> guard(instanceLock());
    return inst != nullptr;
}

bool MsgCaptureManager::startKey(MsgCapture_KeyListener* listener)
{
    return addListener(listLock_, keyListeners, listener,
                       [](MsgCaptureManager* m) { return m->startKeyImpl(); }, this);
}

bool MsgCaptureManager::startMouse(MsgCapture_MouseListener* listener)
{
    return addListener(listLock_, mouseListeners, listener,
                       [](MsgCaptureManager* m) { return m->startMouseImpl(); }, this);
}

bool MsgCaptureManager::startShell(MsgCapture_ShellListener* listener)
{
    return addListener(listLock_, shellListeners, listener,
                       [](MsgCaptureManager* m) { return m->startShellImpl(); }, this);
}

bool MsgCaptureManager::stopKey(MsgCapture_KeyListener* listener)
{
    return removeListener(listLock_, keyListeners, listener,
                          [](MsgCaptureManager* m) { return m->stopKeyImpl(); }, this);
}

bool MsgCaptureManager::stopMouse(MsgCapture_MouseListener* listener)
{
    return removeListener(listLock_, mouseListeners, listener,
                          [](MsgCaptureManager* m) { return m->stopMouseImpl(); }, this);
}

bool MsgCaptureManager::stopShell(MsgCapture_ShellListener* listener)
{
    return removeListener(listLock_, shellListeners, listener,
                          [](MsgCaptureManager* m) { return m->stopShellImpl(); }, this);
}

int MsgCaptureManager::keyListenerCount() const
{
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    return keyListeners.count;
}

// --- The implementation -------------------------------------------------------------------

MsgCaptureManagerImpl::MsgCaptureManagerImpl() = default;

MsgCaptureManagerImpl::~MsgCaptureManagerImpl()
{
    // Stop messages still queued would reach a deleted object: the handle goes first (queued
    // messages are dropped, a delivery in progress on the main thread is waited for), then
    // the capture thread, whose posts to the gone handle are dropped as well.
    void* handle = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(listLock_);
        handle = queueHandle_.exchange(nullptr);
        for (int& active : captureActive)
            active = 0;
    }
    DestroyHwnd(handle);
    if (keyCaptureRunning_) {
        Platform::stopKeyCapture();
        keyCaptureRunning_ = false;
    }
}

bool MsgCaptureManagerImpl::startKeyImpl()
{
    {
        std::lock_guard<std::recursive_mutex> guard(listLock_);
        if (captureActive[mctKeyboard])
            return true;
    }
    // The session's keys cannot be watched (no display): the start fails here, where the
    // caller can report it, not later on the main thread where nobody hears of it.
    if (!Platform::keyCaptureAvailable())
        return false;
    return startImpl(mctKeyboard);
}

bool MsgCaptureManagerImpl::startImpl(TMsgCaptureType type)
{
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    if (captureActive[type])
        return true;
    captureActive[type] = 1;
    if (queueHandle_.load() == nullptr)
        queueHandle_.store(AllocateHwnd(this));
    if (queueHandle_.load() == nullptr) {
        captureActive[type] = 0;
        return false;
    }
    BMsgQueue_Post(queueHandle_.load(), kMsgStart, static_cast<unsigned>(type), 0);
    return true;
}

bool MsgCaptureManagerImpl::stopImpl(TMsgCaptureType type)
{
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    if (!captureActive[type])
        return true;
    if (queueHandle_.load() != nullptr) {
        // The flag is cleared when the main thread has stopped the capture.
        BMsgQueue_Post(queueHandle_.load(), kMsgStop, static_cast<unsigned>(type), 0);
        return false;
    }
    captureActive[type] = 0;
    return true;
}

void MsgCaptureManagerImpl::OnWindowMessage(void*, unsigned int msg, unsigned int param1,
                                            unsigned int param2, int&)
{
    if (msg == kMsgKey) {
        deliverKey(param1, param2);
        return;
    }
    if (param1 > mctMouse)
        return;
    const auto type = static_cast<TMsgCaptureType>(param1);
    if (msg == kMsgStart)
        startFromMessageQueueThread(type);
    else if (msg == kMsgStop)
        stopFromMessageQueueThread(type);
}

void MsgCaptureManagerImpl::startFromMessageQueueThread(TMsgCaptureType type)
{
    if (type == mctKeyboard && !keyCaptureRunning_) {
        lastModifiers = 0;  // a new capture reports its modifiers from none held
        keyCaptureRunning_ = Platform::startKeyCapture(this);
        // A failure is not reported here; the check after a project start tells the user.
    }
    handlerInstalled_ = true;
}

void MsgCaptureManagerImpl::stopFromMessageQueueThread(TMsgCaptureType type)
{
    void* release = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(listLock_);
        // A listener that registered after this stop was requested found the capture still
        // on and asked for no new start: this stop is stale, and the capture stays.
        const int listeners = type == mctKeyboard ? keyListeners.count
                              : type == mctMouse  ? mouseListeners.count
                                                  : shellListeners.count;
        if (listeners > 0)
            return;
        captureActive[type] = 0;
        if (captureActive[mctShell] == 0 && captureActive[mctKeyboard] == 0 &&
            captureActive[mctMouse] == 0) {
            release = queueHandle_.exchange(nullptr);
        }
    }
    if (type == mctKeyboard && keyCaptureRunning_) {
        Platform::stopKeyCapture();
        keyCaptureRunning_ = false;
    }
    if (release != nullptr) {
        handlerInstalled_ = false;
        DestroyHwnd(release);
    }
}

// Capture thread; takes no lock of this object (see queueHandle_). The handle lives until the
// main thread stopped the capture (which waits for this thread) or the destructor released it
// (posts to it are then dropped).
void MsgCaptureManagerImpl::onCapturedKey(const Platform::CapturedKey& key)
{
    void* handle = queueHandle_.load();
    if (key.kind == Platform::kCaptureModifiers) {
        BMsgQueue_Post(handle, kMsgKey, key.modifiers, Platform::kCaptureModifiers);
        return;
    }
    const unsigned param1 = key.keyCode | (static_cast<unsigned>(key.unicode) << 16);
    const unsigned param2 = static_cast<unsigned>(key.kind) |
                            (static_cast<unsigned>(key.charCode) << 8);
    BMsgQueue_Post(handle, kMsgKey, param1, param2);
}

void MsgCaptureManagerImpl::deliverKey(unsigned param1, unsigned param2)
{
    const int kind = static_cast<int>(param2 & 0xFF);
    if (kind == Platform::kCaptureModifiers) {
        const uint32_t next = param1;
        for (const ModifierKey& m : kModifierKeys) {
            if (((lastModifiers ^ next) & m.mask) == 0)
                continue;
            KeyData key;
            key.virtualKey = m.virtualKey;
            key.down = (next & m.mask) != 0 ? 1 : 0;
            tellKey(key);
        }
        lastModifiers = next;
        return;
    }
    if (kind < Platform::kCaptureKeyDown || kind > Platform::kCaptureKeyUp)
        return;
    KeyData key;
    key.repeated = kind == Platform::kCaptureKeyRepeat ? 1 : 0;
    key.down = kind != Platform::kCaptureKeyUp ? 1 : 0;
    FillKeyDataFromMacKeys(key, param1 & 0xFFFF, static_cast<unsigned char>(param2 >> 8),
                           static_cast<unsigned short>(param1 >> 16));
    tellKey(key);
}

void MsgCaptureManagerImpl::tellKey(const KeyData& key)
{
    // The listeners registered when the key arrived, told without the lock, so that one may
    // register or leave while it is told.
    std::vector<MsgCapture_KeyListener*> listeners;
    {
        std::lock_guard<std::recursive_mutex> guard(listLock_);
        listeners.assign(keyListeners.items, keyListeners.items + keyListeners.count);
    }
    for (MsgCapture_KeyListener* l : listeners)
        l->OnGlobalKey(key);
}

void MsgCaptureManagerImpl::QZMaster_projectStarted(const BString&)
{
    if (!isCaptureActive(mctKeyboard))
        return;
    const bool access = isAssistiveDeviceAccessEnabled() != 0;
    const bool leopard = isLeopard() != 0;
    if (access && leopard)
        return;
    BString text(SCaptureErrorPrefix);
    text += BString(leopard ? SCaptureNeedsAccess : SCaptureNeedsLeopard);
    const TCaptureShowMessageProc show = g_showMessage.load();
    if (show != nullptr)
        show(text, 2);
}

int MsgCaptureManagerImpl::isCaptureActive(TMsgCaptureType type) const
{
    std::lock_guard<std::recursive_mutex> guard(listLock_);
    return type >= mctShell && type <= mctMouse ? captureActive[type] : 0;
}

void* MsgCaptureManagerImpl::queueHandle() const
{
    return queueHandle_.load();
}

// --- Free functions -----------------------------------------------------------------------

int isAssistiveDeviceAccessEnabled()
{
    return Platform::keyCaptureAvailable() ? 1 : 0;
}

void FillKeyDataFromMacKeys(KeyData& key, unsigned long keyCode, unsigned char charCode,
                            unsigned short unicode)
{
    constexpr unsigned short kCharFunctionKey = 0x10;
    if (isKeypadOrArrowKey(keyCode) ||
        (unicode == kCharFunctionKey && isFunctionKeyCode(keyCode))) {
        const int index = getKeyTableIndexByMacKeyCode(static_cast<unsigned>(keyCode));
        if (index >= 0) {
            fillFromRow(key, index);
            return;
        }
    }
    const unsigned short ch = unicode != 0 ? unicode : charCode;
    if (ch != 0) {
        if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || ch == 0x1B || ch == 0x08 ||
            ch == 0x09 || ch == 0x0D || ch == 0x20) {
            key.virtualKey = ch;
            key.scanCode = 0;
            return;
        }
        if (ch >= 'a' && ch <= 'z') {
            key.virtualKey = static_cast<uint16_t>(ch - 0x20);
            key.scanCode = 0;
            return;
        }
        // The function-key character of a key that is none of F1 to F19 would find F1's
        // row: such a key is looked up by its key code only.
        if (ch != kCharFunctionKey) {
            const int index = getKeyTableIndexByMacCharCode(ch);
            if (index >= 0) {
                fillFromRow(key, index);
                return;
            }
        }
    }
    const int index = getKeyTableIndexByMacKeyCode(static_cast<unsigned>(keyCode));
    if (index >= 0) {
        fillFromRow(key, index);
        return;
    }
    key.virtualKey = 0;
    key.scanCode = static_cast<uint16_t>(keyCode);
}

void SetCaptureShowMessage(TCaptureShowMessageProc proc)
{
    g_showMessage.store(proc);
}

}  // namespace Tr
