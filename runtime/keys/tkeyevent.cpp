#include "runtime/keys/tkeyevent.h"

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "runtime/keys/keytable.h"

namespace Tr {

static const BString SKeyWrongFormat = UString::ResourceString("Key wrong format");
static const BString SFVK = UString::ResourceString("[VK %d%s]");
static const BString SFScan = UString::ResourceString("[scan %d%s]");

namespace {

constexpr int kCodeExtended = 0x100;
constexpr int kCodeKeyUp = 0x200;
constexpr int kCodeScanForm = 0x400;

bool identifiedByScan(unsigned vk)
{
    return vk == 0 || vk == 255;
}

}  // namespace

TKeyEvent::TKeyEvent(unsigned short vk, unsigned short scan, int ext, int up, int useScan)
    : virtualKey(vk), scanCode(scan), extended(ext), keyUp(up), useScanCode(useScan)
{
    init();
}

TKeyEvent::TKeyEvent(unsigned short vk, unsigned short scan, int ext, int up)
    : virtualKey(vk), scanCode(scan), extended(ext), keyUp(up),
      useScanCode(identifiedByScan(vk) && scan != 0 ? 1 : 0)
{
    init();
}

TKeyEvent::TKeyEvent(const KeyData& key)
    : virtualKey(key.virtualKey), scanCode(key.scanCode), extended(key.extended),
      keyUp(key.down == 0 ? 1 : 0), useScanCode(key.virtualKey == 255 && key.scanCode != 0 ? 1 : 0)
{
    init();
}

TKeyEvent::TKeyEvent(BString& text)
{
    // A text shorter than a key code is refused too: its digits would read as another key.
    const int code = text.length() < 3 ? -1 : HexToInt(text.substr(0, 3));
    if (code == -1)
        throw Exception(SKeyWrongFormat);
    virtualKey = static_cast<uint16_t>(code & 0xFF);
    extended = (code & kCodeExtended) ? 1 : 0;
    keyUp = (code & kCodeKeyUp) ? 1 : 0;
    useScanCode = (code & kCodeScanForm) ? 1 : 0;
    if (useScanCode) {
        scanCode = static_cast<uint16_t>(code & 0xFF);
        virtualKey = 255;
    }
    init();
    text.erase(0, 3);
}

TKeyEvent* TKeyEvent::createFromVK(unsigned short vk, int up)
{
    return new TKeyEvent(vk, 0, IsExtendedBitSetForWinVK(vk), up, 0);
}

TKeyEvent* TKeyEvent::createFromVK(unsigned short vk, int ext, int up)
{
    return new TKeyEvent(vk, 0, ext, up, 0);
}

TKeyEvent* TKeyEvent::createFromScanCode(unsigned short scan, int ext, int up)
{
    unsigned short vk = 255;
    int useScan = scan != 0 ? 1 : 0;
    const int index = scan < 256 ? getKeyTableIndexByWinScanCode(scan, ext) : -1;
    if (index >= 0) {
        vk = KeyMapTable[index].winVK;
        if (vk == 0)
            vk = 255;
        else if (vk != 255)
            useScan = 0;
    }
    return new TKeyEvent(vk, scan, ext, up, useScan);
}

TKeyEvent* TKeyEvent::Clone() const
{
    return new TKeyEvent(virtualKey, scanCode, extended, keyUp, useScanCode);
}

void TKeyEvent::init()
{
    if (virtualKey > 255) {
        useScanCode = 1;
        if (virtualKey == kVKNumEnter) {
            scanCode = KeyMapTable[kVKNumEnter].winScanCode;
            extended = KeyMapTable[kVKNumEnter].extended;
        }
    }
    if (scanCode == 0 && virtualKey <= kVKNumEnter) {
        const TKeyTableEntryTag& row = KeyMapTable[virtualKey];
        scanCode = row.winScanCode & 0xFF;
        if (row.extended)
            extended = 1;
    }
    if (identifiedByScan(virtualKey)) {
        if (scanCode <= 255) {
            const int index = getKeyTableIndexByWinScanCode(scanCode, extended);
            if (index > 0)
                virtualKey = static_cast<uint16_t>(index);
            else if (index < 0)
                virtualKey = 0xFFFF;
        } else {
            virtualKey = 0xFFFF;
        }
    }

    const char* found = scanCode <= 255 ? GetScanCodeKeyNameText(scanCode, extended) : nullptr;
    if (found == nullptr)
        found = GetVKKeyNameText(virtualKey);
    if (found != nullptr) {
        name = BString(found);
        return;
    }
    const char* x = extended ? " X" : "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Message templates whose translations must keep the English conversions.
    if (!identifiedByScan(virtualKey) && useScanCode == 0)
        name = Format(SFVK.c_str(), static_cast<int>(virtualKey), x);
    else
        name = Format(SFScan.c_str(), static_cast<int>(scanCode), x);
#pragma GCC diagnostic pop
}

bool TKeyEvent::KeyEquals(const KeyData& key) const
{
    const bool same = identifiedByScan(virtualKey) ? scanCode == key.scanCode
                                                   : virtualKey == key.virtualKey;
    return same && extended == key.extended;
}

bool TKeyEvent::Equals(const TKeyEvent* other) const
{
    if (other == nullptr)
        return false;
    const bool same = identifiedByScan(virtualKey) ? scanCode == other->scanCode
                                                   : virtualKey == other->virtualKey;
    return same && extended == other->extended;
}

BString TKeyEvent::EncodeToHex() const
{
    int code;
    if (virtualKey >= 1 && virtualKey <= 254 && useScanCode == 0)
        code = virtualKey + extended * kCodeExtended + keyUp * kCodeKeyUp;
    else
        code = scanCode + extended * kCodeExtended + keyUp * kCodeKeyUp + kCodeScanForm;
    return IntToHexLen(code, 3, 3);
}

BString TKeyEvent::toString() const
{
    return Format("KeyEvent: VK=%d  Scan=%d  UseScanCode=%d%s%s", static_cast<int>(virtualKey),
                  static_cast<int>(scanCode), useScanCode, extended ? "  Extended" : "",
                  keyUp ? "  Release" : "");
}

TKeyList::~TKeyList()
{
    ClearFree();
}

void TKeyList::ClearFree()
{
    for (int i = 0; i < count; ++i) {
        TKeyEvent* event = items[i];
        items[i] = nullptr;
        delete event;
    }
    clear();
}

}  // namespace Tr
