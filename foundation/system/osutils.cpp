#include "foundation/system/osutils.h"

#include "foundation/text/strfuncs.h"

#include "platform/system/documentopener.h"
#include "platform/system/osversion.h"

#include <locale.h>
#include <pwd.h>
#include <unistd.h>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tr {

// Folders ----------------------------------------------------------------------------------

BString getHomeDirectory() {
    // An empty HOME is treated as unset: it would put the settings folder at the root.
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != 0)
        return BString(home);

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != 0)
        return BString(found->pw_dir);
    return BString("~");
}

BString getZorvanSettingsBaseDir() {
    BString dir = getHomeDirectory();
    dir += "/.Zorvan";
    return dir;
}

BString getMyDocumentsDirectory() {
    BString dir = getHomeDirectory();
    dir += "/Documents";
    return dir;
}

BString getEditionName() {
    return BString();
}

// Operating-system version -----------------------------------------------------------------

namespace {

// -1 while the version has not been read; a failed query leaves it so the next call asks
// again. Every thread that fills it stores the same value.
std::atomic<int> osVersionCache{-1};

// The packed version, or -1 when it cannot be read.
int osVersion() {
    int version = osVersionCache.load(std::memory_order_relaxed);
    if (version != -1)
        return version;
    int answer = 0;
    if (Platform::queryVersion(Platform::kSystemVersionSelector, answer) != 0 || answer == -1)
        return -1;
    osVersionCache.store(answer, std::memory_order_relaxed);
    return answer;
}

int majorOf(int version) {
    int major = (version >> 8) & 0xFF;
    // Two packed decimal digits: 0x10 is 10.
    if (major > 15)
        major -= 6;
    return major;
}

int minorOf(int version) {
    return (version >> 4) & 0x0F;
}

int patchOf(int version) {
    return version & 0x0F;
}

int atLeastTen(int minor) {
    const int version = osVersion();
    if (version == -1)
        return 0;
    const int major = majorOf(version);
    if (major <= 9)
        return 0;
    if (major > 10)
        return 1;
    return minorOf(version) >= minor ? 1 : 0;
}

}  // namespace

int needPlatform() {
    return osVersion() != -1 ? 1 : 0;
}

int getOSVersionMajor() {
    const int version = osVersion();
    return version == -1 ? 0 : majorOf(version);
}

int getOSVersionMinor() {
    const int version = osVersion();
    return version == -1 ? 0 : minorOf(version);
}

int getOSVersionMinorMinor() {
    const int version = osVersion();
    return version == -1 ? 0 : patchOf(version);
}

BString getOSVersionString() {
    const int version = osVersion();
    if (version == -1)
        return BString("(unknown OSX version)");
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", majorOf(version), minorOf(version),
                  patchOf(version));
    return BString(text);
}

int isTiger() {
    return atLeastTen(4);
}

int isLeopard() {
    return atLeastTen(5);
}

int isSnowleopard() {
    return atLeastTen(6);
}

int isLion() {
    return atLeastTen(7);
}

// Number parsing ---------------------------------------------------------------------------

namespace {

bool isSign(unsigned char c) {
    return c == '-' || c == '+';
}

}  // namespace

int parseNumber(const BString& text, int pos, int& value) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.c_str());
    const int len = text.length();
    const int start = pos > 1 ? pos - 1 : 0;
    if (start >= len)
        return 0;

    int i = start;
    bool negative = false;
    bool signSeen = false;
    if (isSign(s[i])) {
        signSeen = true;
        negative = s[i] == '-';
        ++i;
    }

    bool hex = false;
    bool zeroXPrefix = false;
    if (i < len && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < len && s[i] == '0' && s[i + 1] == 'x') {
        hex = true;
        zeroXPrefix = true;
        i += 2;
    }

    if (hex && i < len && isSign(s[i])) {
        if (signSeen)
            return 0;
        signSeen = true;
        negative = s[i] == '-';
        ++i;
    }

    // Unsigned arithmetic: decimal wraps in 32 bits, hexadecimal shifts out all but the
    // last eight digits.
    unsigned int number = 0;
    const int digitsStart = i;
    if (hex) {
        while (i < len && HexToInt(s[i]) >= 0)
            number = (number << 4) | static_cast<unsigned int>(HexToInt(s[i++]));
    } else {
        while (i < len && s[i] >= '0' && s[i] <= '9')
            number = number * 10u + static_cast<unsigned int>(s[i++] - '0');
    }

    if (i == digitsStart) {
        if (zeroXPrefix && !signSeen) {
            // "0x" with nothing after it: the "0" is the number.
            value = 0;
            return 1;
        }
        return 0;
    }

    int result = static_cast<int>(number);
    if (negative && result >= 0)
        result = -result;
    value = result;
    return i - start;
}

int parseNumber(const BString& text, int& value) {
    const int used = parseNumber(text, 1, value);
    return used > 0 && used == text.length() ? 1 : 0;
}

namespace {

// The digits of one base from a 0-based start, wrapping in 32 bits; count gets their number.
int parseDigits(const BString& text, int start, int& count, unsigned int base) {
    count = 0;
    const int len = text.length();
    if (start < 0 || start >= len)
        return 0;
    const char* s = text.c_str();
    unsigned int number = 0;
    int i = start;
    for (int d; i < len && (d = HexToInt(s[i])) >= 0 && static_cast<unsigned int>(d) < base; ++i)
        number = number * base + static_cast<unsigned int>(d);
    count = i - start;
    return static_cast<int>(number);
}

}  // namespace

int parseInt(const BString& text, int start, int& count) {
    return parseDigits(text, start, count, 10);
}

int parseHex(const BString& text, int start, int& count) {
    return parseDigits(text, start, count, 16);
}

double parseDouble(const BString& text) {
    // The window toolkit switches the process's locale for moments on key events; a
    // locale of our own keeps "1.5" meaning one and a half on every thread.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr))
        return std::strtod(text.c_str(), nullptr);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Opening a file ---------------------------------------------------------------------------

namespace {

bool isUnreservedUrlByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

int ExecuteFile(const char* file, const char* params, const char* folder) {
    if (file == nullptr)
        return 0;
    static const char hexDigits[] = "0123456789ABCDEF";
    // Every byte that could change what the URL names ("%", "#", "?", blanks, quotes,
    // non-ASCII bytes) is encoded, so that the opener opens exactly this file.
    // An absolute path brings its own root slash: "file://" + "/tmp/a", never "file:////tmp/a",
    // which names a network share to some openers.
    BString url("file:///");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(file);
    if (*p == '/')
        ++p;
    url.setCapacity(8 + 3 * static_cast<int>(std::strlen(file)));
    for (; *p != 0; ++p) {
        if (isUnreservedUrlByte(*p)) {
            url += static_cast<char>(*p);
        } else {
            url += '%';
            url += hexDigits[*p >> 4];
            url += hexDigits[*p & 0x0F];
        }
    }
    return Platform::openDocument(url.c_str());
}

}  // namespace Tr
