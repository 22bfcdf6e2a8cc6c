#include "foundation/text/clocalescope.h"

namespace Tr {

locale_t CLocaleScope::cLocale() {
    // newlocale cannot fail for "C"; should it all the same, the global locale stands in.
    static locale_t const c = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return l != static_cast<locale_t>(nullptr) ? l : LC_GLOBAL_LOCALE;
    }();
    return c;
}

}  // namespace Tr
