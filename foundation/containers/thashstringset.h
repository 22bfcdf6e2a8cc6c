#pragma once

// Maps names, without regard to ASCII letter case, to small process-wide ids. The ids
// come from one counter for the whole process that starts at 1 and only grows, so an id
// is never given out twice, even after `Clear`; 0 is never an id. The timer manager
// turns timer names into timer ids with it.
//
// Threads: no lock; a set (and the counter) used from several threads needs its owner's
// lock.

#include "foundation/text/bstring.h"

#include <map>

namespace Tr {

class THashStringSet {
public:
    THashStringSet();
    virtual ~THashStringSet();

    // The name's id; when the name is absent and create is non-zero it gets the next id
    // of the counter; otherwise 0.
    int getID(const BString& name, int create);

    // Removes all names; the counter is not reset.
    void Clear();

    // The next id to be given out.
    static int IDCounter;

private:
    std::map<BString, unsigned> ids_;
};

}  // namespace Tr
