// Linked before the library, so its initialisers run before those of the string's own unit,
// and its destructors run after them.
#include "tests/foundation/text/bstring_staticinit.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tr {
namespace {

// Registered first, so it runs last at exit, after every static string (BString::empty
// included) was destroyed.
void checkAtExit() {
    BString late("late ");
    late += BString();
    BString copy = late;
    copy += BString::empty + "text";
    if (std::strcmp(copy.c_str(), "late text") != 0 || !BString().isEmpty() ||
        BString().c_str() != BString::empty.c_str()) {
        std::fputs("strings no longer work at exit\n", stderr);
        _exit(1);
    }
}

int const registered = std::atexit(checkAtExit);

}  // namespace

EarlyStrings::EarlyStrings() {
    greeting = BString("hello") + ", " + BString("world");
    defaultMade = BString();
    wide = BString(L"\u00E9");
    appended.setCapacity(4);
    for (char c = 'a'; c <= 'f'; ++c) {
        appended += c;
    }
    sharedEmptyAtStart = defaultMade.c_str() == BString::empty.c_str();
    (void)registered;
}

EarlyStrings& EarlyStrings::get() {
    static EarlyStrings strings;
    return strings;
}

// Namespace-scope constants, as message texts are built before main.
BString const earlyConstant = BString("constant ") + 'x';
BString const earlyDefault;
EarlyStrings& earlyForce = EarlyStrings::get();

}  // namespace Tr
