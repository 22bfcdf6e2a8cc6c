#pragma once

// The MIDI thru router: the process-wide owner of the thru routes (an input alias to an
// output alias) and their section "MIDI.routes" in the project file. This holds what the
// project uses of it: the singleton, the route-change listeners with batched notification,
// the count of valid routes, reading, writing and dropping the routes.
// TODO: the route queries and edits (AddRoute, RemoveRoute, ModifyRoute, the look-ups by
// input), the alias-change listening and the thru lists of the MIDI manager come with the rest
// of the router.

#include "foundation/containers/blists.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"

namespace Tr {

class TIniFile;
class TMidiAlias;
class TMidiRouter;

/** "MIDI.routes": the project file's section of the routes. */
extern const char* const SECTION_ROUTER;
/** Key prefixes of a route's input and output alias names. */
extern const char* const IDENT_INNAME;
extern const char* const IDENT_OUTNAME;

/** Told by the router, synchronously on the changing thread, whenever its routes change. Not
    deleted through this interface. */
class TMidiRouteChangeListener {
public:
    virtual void OnMidiRouteListChanged() = 0;

protected:
    ~TMidiRouteChangeListener() = default;
};

/** One thru route. The aliases belong to the alias manager. Removing a route clears its input
    alias; it stays in its list. */
class TMidiRoute {
public:
    TMidiRoute(int routeID, TMidiAlias* in, TMidiAlias* out);
    /** InitByName of the two names. */
    TMidiRoute(int routeID, const BString& inName, const BString& outName);
    /** LoadFromIni of the file's pair at the index. */
    TMidiRoute(int routeID, TIniFile& ini, int index);
    virtual ~TMidiRoute();

    /** With two legal alias names: the MIDI IN alias of the input name and the MIDI OUT alias
        of the output name (created when missing, marked used by the project); else both
        null. */
    void InitByName(const BString& inName, const BString& outName);
    bool IsValid() const { return inAlias != nullptr && outAlias != nullptr; }
    /** The alias's name, or the empty text for a null alias. */
    BString GetInputName() const;
    BString GetOutputName() const;
    /** Reads "In" + index and "Out" + index of "MIDI.routes" (empty when missing). */
    void LoadFromIni(TIniFile& ini, int index);
    /** Writes the two keys with the alias names. */
    void SaveToIni(TIniFile& ini, int index) const;

    TMidiAlias* inAlias = nullptr;
    TMidiAlias* outAlias = nullptr;
    int routeID = 0;
};

/** A list of routes, owning them when its switch is set; a route added to a list with a router
    makes that router notify. */
class TMidiRoutes {
public:
    TMidiRoutes() = default;
    virtual ~TMidiRoutes();
    TMidiRoutes(const TMidiRoutes&) = delete;
    TMidiRoutes& operator=(const TMidiRoutes&) = delete;

    int GetCount() const { return routes.count; }
    /** The route, or null outside 0 .. count-1. */
    TMidiRoute* GetRoute(int index) const;
    /** The number of valid routes. */
    int GetCountOfValid() const;
    void SetOwnsRoutes(int owns) { ownsRoutes = owns; }
    /** Deletes the routes when the list owns them, and empties it. */
    void ClearImpl();
    /** Appends the route, makes the router notify, returns its index. */
    int AddRouteImpl(TMidiRoute* route);

    BList<TMidiRoute*> routes;
    int ownsRoutes = 0;
    TMidiRouter* router = nullptr;
};

/** The router. Made on first use, deleted once by the shutdown registry; after that,
    instance() throws "Cannot re-instanciate TMidiRouter!". It takes no lock: it is changed on
    the main thread (project load, save, close) and tells its listeners there. */
class TMidiRouter : public AutoDelete {
public:
    /** The router, made on first use; throws Tr::Exception once it was destroyed. */
    static TMidiRouter* instance();
    /** Whether the router exists now. */
    static bool IsInstanceAllocated();
    /** For tests: after the shutdown registry deleted the router, let instance() make a new
        one. */
    static void ForgetDestructionForTesting();

    ~TMidiRouter() override;

    /** Appends the listener unless it is listed. */
    void AddRouteChangeListener(TMidiRouteChangeListener* listener);
    /** Removes the listener when listed. */
    void RemoveRouteChangeListener(TMidiRouteChangeListener* listener);

    /** Batch notifications: inside a batch a change only marks one pending; the EndUpdate that
        ends the outermost batch tells the listeners once when a change is pending. */
    void BeginUpdate();
    void EndUpdate();
    /** A change: every listener is told in registration order, or inside a batch the change
        is marked pending. */
    void FireRouterChangeEvent();

    /** The number of routes with both aliases set. */
    int GetValidCount() const;
    /** Invalidates every valid route (its input alias cleared) and notifies once when there
        was one. */
    void RemoveAll();
    /** Invalidates the valid routes (notifying when there was one), then appends the routes of
        "MIDI.routes" for the numbers 0, 1, ... while "In" + number exists (a pair whose names
        are not both legal gives an invalid route), notifying for each, and once more at the
        end. Earlier routes stay in the list, invalid. */
    void LoadFromIni(TIniFile& ini);
    /** Writes the valid routes as "In" + n and "Out" + n from 0 without gaps, then deletes
        the stale pairs that follow. Nothing is written without a valid route. */
    void SaveToIni(TIniFile& ini) const;

    /** The routes; the router owns them. */
    TMidiRoutes routes;

private:
    TMidiRouter();

    BList<TMidiRouteChangeListener*> listeners_;
    int updateDepth_ = 0;
    int changed_ = 0;

    static TMidiRouter* inst;
    static bool hadAlreadyBeenDestroyed;
};

}  // namespace Tr
