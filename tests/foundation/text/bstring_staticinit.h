#pragma once

#include "foundation/text/bstring.h"

namespace Tr {

// Strings built by static initialisers of another unit, before main.
struct EarlyStrings {
    BString greeting;
    BString defaultMade;
    BString wide;
    BString appended;
    bool sharedEmptyAtStart = false;

    EarlyStrings();
    static EarlyStrings& get();
};

extern BString const earlyConstant;
extern BString const earlyDefault;

}  // namespace Tr
