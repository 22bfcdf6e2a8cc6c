#pragma once

// The MIDI thru router: the process-wide owner of the thru routes (an input alias to an
// output alias) and their section "MIDI.routes" in the project file. The MIDI manager listens
// to it and turns the routes into the thru list of each MIDI input.

#include <atomic>

#include "foundation/containers/blists.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "midi/tmidialiaschangelistener.h"

namespace Tr {

class TIniFile;
class TMidiAlias;
class TMidiAliasList;
class TMidiRouteList;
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
    /** The MIDI manager index the input (output) alias is bound to; -1 for a route that is
        not valid. */
    int GetInputAliasUserID() const;
    int GetOutputAliasUserID() const;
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
    /** The route at an index the caller knows to lie in the list. */
    TMidiRoute* GetRouteFast(int index) const { return routes.items[index]; }
    /** Search by pointer: the index or -1; 1 or 0. */
    int IndexOf(const TMidiRoute* route) const;
    int Exists(const TMidiRoute* route) const { return IndexOf(route) >= 0 ? 1 : 0; }
    /** The first route of exactly this pair (valid or not): the index or -1 (also for a null
        alias); 1 or 0. */
    int IndexOf(const TMidiAlias* in, const TMidiAlias* out) const;
    int Exists(const TMidiAlias* in, const TMidiAlias* out) const
    {
        return IndexOf(in, out) >= 0 ? 1 : 0;
    }
    /** The number of valid routes. */
    int GetCountOfValid() const;
    /** 1 when a valid route's input alias is bound to that MIDI IN index; 0 otherwise and for
        a negative index. */
    int ContainsInUserID(int devIndex) const;
    /** Empties the list, then adds (once each, in route order) the output alias of every
        valid route whose input alias is bound to that MIDI IN index; nothing for a negative
        index. */
    void GetOutAliasesByInUserID(int devIndex, TMidiAliasList& list) const;
    /** Clear the result list, then append the valid routes whose input alias is bound to the
        index, has exactly that name, or is that alias. */
    void GetRoutesByInUserID(int devIndex, TMidiRouteList& list) const;
    void GetRoutesByInputName(const BString& name, TMidiRouteList& list) const;
    void GetRoutesByInputAlias(const TMidiAlias* alias, TMidiRouteList& list) const;
    void SetOwnsRoutes(int owns) { ownsRoutes = owns; }
    /** Deletes the routes when the list owns them, and empties it. */
    void ClearImpl();
    /** Appends the route, makes the router notify, returns its index. */
    int AddRouteImpl(TMidiRoute* route);

    BList<TMidiRoute*> routes;
    int ownsRoutes = 0;
    TMidiRouter* router = nullptr;
};

/** The results of the route queries: empty, not owning and without a router when made. */
class TMidiRouteList : public TMidiRoutes {
public:
    TMidiRouteList() = default;
    ~TMidiRouteList() override;
    /** Removes the entry (later ones move up), deleting the route when the list owns it;
        nothing outside the list. */
    void Delete(int index);
    /** Deletes the routes when the list owns them, and empties it. */
    void Clear() { ClearImpl(); }
};

/** The router. Made on first use, deleted once by the shutdown registry; after that,
    instance() throws "Cannot re-instanciate TMidiRouter!". It takes no lock: it is changed on
    the main thread (project load, save, close) and on the thread that delivers an alias
    change, and tells its listeners there. Routes are never deleted while it lives: removing
    one clears its input alias. */
class TMidiRouter : public TMidiAliasChangeListener, public AutoDelete {
public:
    /** The router, made on first use; throws Tr::Exception once it was destroyed. */
    static TMidiRouter* instance();
    /** Whether the router exists now. */
    static bool IsInstanceAllocated();
    /** For tests: after the shutdown registry deleted the router, let instance() make a new
        one. */
    static void ForgetDestructionForTesting();

    /** Invalidates every valid route that uses a removed alias (type None); notifies when
        one was. */
    void OnMidiAliasListChanged() override;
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
    /** As for TMidiRoutes. */
    int IndexOf(const TMidiAlias* in, const TMidiAlias* out) const
    {
        return routes.IndexOf(in, out);
    }
    int Exists(const TMidiAlias* in, const TMidiAlias* out) const
    {
        return routes.Exists(in, out);
    }
    /** 1 when a route, valid or not, has the alias as input or output; 0 for null. */
    int IsAliasUsed(const TMidiAlias* alias) const;
    /** Both aliases must be given. -1 when the input is a MIDI OUT alias or the output a MIDI
        IN one; the index of the route that already connects this pair; else the index of a
        new route (notifying). */
    int AddRoute(TMidiAlias* in, TMidiAlias* out);
    /** Appends a route built from the names (it may come out invalid), notifies, returns its
        index. */
    int AddRouteImpl(const BString& inName, const BString& outName);
    /** Without a route: appends one built from the aliases' names. With one that has the
        given input or the given output alias already: gives it both and notifies. A route
        whose aliases both differ is left unchanged. */
    void ModifyRoute(TMidiRoute* route, TMidiAlias* in, TMidiAlias* out);
    /** Invalidates the valid route at the index (1, notifying); 0 outside the list or for an
        invalid route. */
    int RemoveRoute(int index);
    /** The same for the first route of exactly this pair; 0 for a null alias or none. */
    int RemoveRoute(const TMidiAlias* in, const TMidiAlias* out);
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

    static std::atomic<TMidiRouter*> inst;
    static std::atomic<bool> hadAlreadyBeenDestroyed;
};

}  // namespace Tr
