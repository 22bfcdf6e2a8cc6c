#include "app/tqzmaster.h"

#include <vector>

#include "foundation/files/fileutils.h"
#include "foundation/system/osutils.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/midimanager.h"
#include "midi/midibytes.h"
#include "midi/midimanagerdev.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "runtime/actions/ttransmidiaction.h"
#include "runtime/ttransengine.h"

namespace Tr {

namespace {

const char* const kDocExtensions[] = {".txt", ".pdf", ".html", ".htm",
                                      ".rtf", ".ppt", ".doc", ".url"};

// Serial ports deliver into the program like MIDI IN ports.
int isInputType(TAliasType type) { return type == atMidiIn || type == atSerialPort ? 1 : 0; }

void addActionAliases(TTransAction* action, TMidiAliasList& aliases)
{
    if (auto* midi = dynamic_cast<TTransMidiAction*>(action))
        midi->GetAliasList(aliases, 1);
}

// The entry of a port name, made as a placeholder for a system port when the lists have none.
int portIndex(MidiManager* midi, const BString& name, int isInput)
{
    const int index = midi->GetDevIndex(name, isInput);
    return index >= 0 ? index : midi->GetDevIndex(name, isInput, MidiTypeSystem, 1);
}

struct PortRef {
    MidiManagerDev* entry;
    int index;
    int isInput;
};

bool listed(const std::vector<PortRef>& ports, const MidiManagerDev* entry)
{
    for (const PortRef& p : ports)
        if (p.entry == entry)
            return true;
    return false;
}

} // namespace

// --- Project notifications --------------------------------------------------------------

void TQZMaster::OnProjectLoaded(TPresetHandler*) {}

void TQZMaster::OnProjectClosed(TPresetHandler*)
{
    FState = hlStarted;
    HandleAliasAssignments(0);
    tellListeners([](QZMasterListener* l) { l->QZMaster_projectClosed(); });
}

void TQZMaster::OnProjectPropertyChange(TPresetHandler*) {}
void TQZMaster::OnProjectPresetListChange(TPresetHandler*) {}
void TQZMaster::OnPresetActiveChange(TPresetHandler*, TTransList*, int) {}
void TQZMaster::OnPresetPropertyChange(TPresetHandler*, TTransList*) {}
void TQZMaster::OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg*) {}
void TQZMaster::OnPresetTranslatorListChange(TPresetHandler*, TTransList*) {}

// --- Loading and starting -----------------------------------------------------------------

int TQZMaster::LoadProject(int append, int showDocuments, int start)
{
    UpState(hlProjectLoaded);
    if (FCmdLineParams && !FCmdLineParams->ProjectFile.isEmpty()) {
        FProjectFilename = FCmdLineParams->ProjectFile;
        FCmdLineParams->ProjectFile = BString();
    }
    const BString file = FProjectFilename;
    if (file.isEmpty())
        return 0;
    if (!FileExists(file)) {
        ErrorDlg(UString::FormatS1(SFProjectFileDoesNotExist(), file));
        return 0;
    }
    tellListeners([&](QZMasterListener* l) { l->QZMaster_projectLoading(file); });
    bool loaded = false;
    try {
        if (FEngine == nullptr)
            throw Exception("Error reading file: " + file);
        FEngine->reset();
        FEngine->GetPresetHandler()->Load(file, this, append, 0);
        ShowMessage(SLoadedProject(), imInformation);
        FState = hlProjectLoaded;
        HandleAliasAssignments(1);
        tellListeners([&](QZMasterListener* l) { l->QZMaster_projectLoaded(file); });
        loaded = true;
        if (start != 0)
            StartProject(showDocuments);
        return 1;
    } catch (Exception& e) {
        ErrorDlg(BString(e.what()));
        if (!loaded)
            tellListeners([&](QZMasterListener* l) { l->QZMaster_projectLoaded(file); });
        return 0;
    }
}

int TQZMaster::StartProject(int showDocuments)
{
    if (HasCloseParam() || FState != hlProjectLoaded || FEngine == nullptr)
        return 0;
    FEngine->GetPresetHandler()->StartProject();
    const BString file = FProjectFilename;
    tellListeners([&](QZMasterListener* l) { l->QZMaster_projectStarted(file); });
    if (showDocuments != 0)
        ShowProjectDocuments(FConfirmProjectDocs);
    return 1;
}

int TQZMaster::ResetProject() { return StartProject(0); }

void TQZMaster::CloseProject()
{
    if (TPresetHandler* project = GetPresetHandler())
        project->Close();
}

int TQZMaster::IsProjectNotEmpty()
{
    TPresetHandler* project = GetPresetHandler();
    return project != nullptr && project->IsProjectNotEmpty() ? 1 : 0;
}

TPresetHandler* TQZMaster::GetPresetHandler()
{
    return FEngine != nullptr ? FEngine->GetPresetHandler() : nullptr;
}

// --- Used aliases -------------------------------------------------------------------------

void TQZMaster::FillUsedAliases(TMidiAliasList& aliases)
{
    aliases.clear();
    TPresetHandler* project = GetPresetHandler();
    if (project != nullptr) {
        aliases.Add(&project->GetDefaultInPorts());
        aliases.Add(&project->GetDefaultOutPorts());
        for (int p = 0; p < project->GetCount(); ++p) {
            TTransList* preset = project->GetPreset(p);
            if (preset == nullptr)
                continue;
            aliases.Add(&preset->GetDefaultInPorts());
            aliases.Add(&preset->GetDefaultOutPorts());
            for (int t = 0; t < preset->GetCount(); ++t) {
                TTransMsg* translator = preset->GetTransMsg(t);
                if (translator == nullptr)
                    continue;
                if (translator->GetTransInType() == ttMidi)
                    addActionAliases(translator->GetInAction(), aliases);
                if (translator->GetTransOutType() == ttMidi)
                    addActionAliases(translator->GetOutAction(), aliases);
            }
        }
    }
    if (TMidiRouter::IsInstanceAllocated()) {
        TMidiRouter* router = TMidiRouter::instance();
        for (int r = 0; r < router->routes.GetCount(); ++r) {
            TMidiRoute* route = router->routes.GetRouteFast(r);
            if (route == nullptr || !route->IsValid())
                continue;
            aliases.Add(route->inAlias);
            aliases.Add(route->outAlias);
        }
    }
}

void TQZMaster::collectAliases(TMidiAliasList& aliases)
{
    FillUsedAliases(aliases);
    aliases.Add(&FStaticAliases);
}

void TQZMaster::HandleAliasAssignments(int report)
{
    TMidiAliasList aliases;
    collectAliases(aliases);
    if (aliases.count == 0)
        return;
    MidiManager* midi = MidiManager::instance();
    TMidiAliasManager* manager = TMidiAliasManager::instance();
    TMidiAliasList undetected;
    for (int i = 0; i < aliases.count; ++i) {
        TMidiAlias* alias = aliases.GetAlias(i);
        if (!alias->deviceName.isEmpty())
            continue;
        const BString name = alias->name;
        const TAliasType type = alias->type.load();
        const int index = midi->GetDevIndex(name, isInputType(type));
        MidiManagerDev* entry =
            index >= 0 ? midi->GetDevDescriptor(index, isInputType(type)) : nullptr;
        if (entry != nullptr) {
            const BString portName = entry->GetDescriptor() != nullptr
                                         ? entry->GetDescriptor()->GetName()
                                         : entry->GetName();
            manager->ModifyAlias(name, type, name, portName, true);
        } else if (report != 0) {
            undetected.Add(alias);
        }
    }
    if (report != 0)
        tellListeners(
            [&](QZMasterListener* l) { l->QZMaster_showUndetectedMidiAliases(&undetected); });
}

int TQZMaster::openCloseDevsAccordingToUsedAliases(int ask)
{
    BLockGuard guard(FLock);
    TMidiAliasList aliases;
    collectAliases(aliases);
    MidiManager* midi = MidiManager::instance();

    std::vector<PortRef> used;
    std::vector<PortRef> toOpen;
    for (int i = 0; i < aliases.count; ++i) {
        TMidiAlias* alias = aliases.GetAlias(i);
        const BString device = alias->deviceName;
        if (device.isEmpty())
            continue;
        const int isInput = isInputType(alias->type.load());
        const int index = portIndex(midi, device, isInput);
        MidiManagerDev* entry = index >= 0 ? midi->GetDevDescriptor(index, isInput) : nullptr;
        if (entry == nullptr || listed(used, entry))
            continue;
        used.push_back({entry, index, isInput});
        if (!entry->IsOpen() && entry->IsPending() == 0)
            toOpen.push_back({entry, index, isInput});
    }

    std::vector<PortRef> toClose;
    for (const int isInput : {0, 1}) {
        const int count = midi->GetDevCount(isInput);
        for (int index = 0; index < count; ++index) {
            MidiManagerDev* entry = midi->GetDevDescriptor(index, isInput);
            if (entry != nullptr && entry->IsOpen() && !listed(used, entry) &&
                !listed(toClose, entry))
                toClose.push_back({entry, index, isInput});
        }
    }

    if (toOpen.empty() && toClose.empty())
        return 0;
    if (ask != 0 &&
        Confirm(BString("Do you want to open the MIDI ports used in this preset now?")) == 0)
        return 0;

    for (const PortRef& p : toOpen) {
        midi->Open(p.index, p.isInput, 0);
        if (p.entry->IsPending() != 0) {
            if (p.entry->Exists() == 0)
                ShowMessage(UString::FormatS1(
                                BString("Error: MIDI device '%s' does not exist\nPlease plug "
                                        "it in or assign a new device to this alias."),
                                p.entry->GetName()),
                            imError);
        } else if (!p.entry->IsOpen()) {
            ShowMessage(UString::FormatS2(BString("Error: MIDI device '%s' cannot be used:\n%s"),
                                          p.entry->GetName(), p.entry->GetLastError()),
                        imError);
        }
    }
    for (const PortRef& p : toClose)
        midi->Close(p.index, p.isInput, 0, 0);
    return 1;
}

void TQZMaster::addStaticAlias(TMidiAlias* alias)
{
    if (alias != nullptr)
        FStaticAliases.Add(alias);
}

void TQZMaster::removeStaticAlias(TMidiAlias* alias)
{
    if (alias == nullptr)
        return;
    for (int i = 0; i < FStaticAliases.count; ++i)
        if (FStaticAliases.items[i] == alias) {
            FStaticAliases.remove(i);
            return;
        }
}

void TQZMaster::addStaticAlias(const BString& name, int isInput)
{
    addStaticAlias(
        TMidiAliasManager::instance()->GetAliasByName(name, isInput ? atMidiIn : atMidiOut, 1));
}

void TQZMaster::removeStaticAlias(const BString& name, int isInput)
{
    removeStaticAlias(
        TMidiAliasManager::instance()->GetAliasByName(name, isInput ? atMidiIn : atMidiOut, 0));
}

// --- Ports --------------------------------------------------------------------------------

int TQZMaster::GetFirstOpenMidiDevice(bool isInput)
{
    MidiManager* midi = MidiManager::instance();
    const int count = midi->GetDevCount(isInput ? 1 : 0);
    for (int index = 0; index < count; ++index) {
        MidiManagerDev* entry = midi->GetDevDescriptor(index, isInput ? 1 : 0);
        if (entry != nullptr && entry->IsOpen())
            return index;
    }
    return -1;
}

int TQZMaster::OpenOnlyOneMidiDevice(int index, bool isInput)
{
    MidiManager* midi = MidiManager::instance();
    // The direction is passed on as the close-all argument, which decides whether ports close
    // also while MIDI is suspended.
    if (index == -1) {
        MidiManager::CloseAll(isInput ? 1 : 0);
        return 1;
    }
    const int direction = isInput ? 1 : 0;
    const bool valid = index >= 0 && index < midi->GetDevCount(direction);
    if (valid) {
        MidiManagerDev* entry = midi->GetDevDescriptor(index, direction);
        if (entry != nullptr && entry->IsOpen())
            return 1;
    }
    MidiManager::CloseAll(isInput ? 1 : 0);
    if (!valid)
        return 0;
    midi->Open(index, direction, 0);
    return 1;
}

// --- Project documents --------------------------------------------------------------------

void TQZMaster::FillProjectDocExtensions(TStringList& extensions)
{
    for (const char* ext : kDocExtensions)
        extensions.Add(BString(ext));
}

void TQZMaster::ShowProjectDocuments(int ask)
{
    TStringList extensions;
    FillProjectDocExtensions(extensions);
    for (int i = 0; i < extensions.Count(); ++i) {
        const BString ext = extensions.GetString(i);
        const BString document = ChangeFileExt(FProjectFilename, ext);
        if (FProjectFilename.isEmpty() || !FileExists(document))
            continue;
        if (ask != 0) {
            const BString question = ext == BString(".url")
                                         ? SProjectWebsite()
                                         : UString::FormatS1(SProjectDocs(), ext);
            if (Confirm(question) == 0)
                continue;
        }
        ExecuteFile(document.c_str(), nullptr, nullptr);
    }
}

int TQZMaster::hasProjectDocuments()
{
    if (FState != hlProjectLoaded || FProjectFilename.isEmpty())
        return 0;
    for (const char* ext : kDocExtensions)
        if (FileExists(ChangeFileExt(FProjectFilename, BString(ext))))
            return 1;
    return 0;
}

} // namespace Tr
