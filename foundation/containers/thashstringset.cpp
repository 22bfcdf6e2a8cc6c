#include "foundation/containers/thashstringset.h"

namespace Tr {

int THashStringSet::IDCounter = 1;

THashStringSet::THashStringSet() = default;

THashStringSet::~THashStringSet() = default;

int THashStringSet::getID(const BString& name, int create) {
    const BString key = name.toUpper();
    const auto it = ids_.find(key);
    if (it != ids_.end())
        return static_cast<int>(it->second);
    if (create == 0)
        return 0;
    const unsigned id = static_cast<unsigned>(IDCounter++);
    ids_.emplace(key, id);
    return static_cast<int>(id);
}

void THashStringSet::Clear() {
    ids_.clear();
}

}  // namespace Tr
