// The project file: reading and writing the project (TPresetHandler) and its presets
// (TTransList) in an INI container, and the exchange form of a preset.

#include <exception>
#include <memory>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/tmidialias.h"
#include "midi/tmidirouter.h"
#include "model/tloadingtranslisterrorhandler.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "model/ttransstepmath.h"
#include "model/ttransunknownaction.h"

namespace Tr {

static const BString SNotSupported2 = UString::ResourceString(
    "This project file not compatible with this version of Quenrel. \nPlease try to get an "
    "updated project file.");
static const BString SIncompatibleVersion = UString::ResourceString(
    "This project file was created with a later version of Quenrel.\n    The file will be "
    "loaded, but newer features will be ignored.\n    Also, you may see error messages for "
    "specific translators that are not supported.\n    Be careful when saving this project "
    "file, as some of the newer features will be lost when saving.\n");

namespace {

// Not localised.
const char* const SErrorReadingFile = "Error reading file: ";
const char* const SErrorSaving = "Error saving project to file.";

constexpr int FileVersion = 2;

// The truth rule of the file's flags: the first byte is one of "1tTyY".
int Truth(const BString& value) {
    const char c = value[0];
    return (c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y') ? 1 : 0;
}

BString Key(const char* prefix, int i) {
    return BString(prefix) + BString::fromInt(i);
}

BString Value(TStringList& lines, const char* key) {
    return lines.GetValue(BString(key));
}

BString Value(TStringList& lines, const char* prefix, int i) {
    return lines.GetValue(Key(prefix, i));
}

// Whether the translator goes into the file. Beside what has content, a translator whose
// trigger text could not be read is written too: it holds that text whole, and dropping it
// would lose a translator the user never touched (from a newer version, say).
bool IsWritten(const TTransMsg& t) {
    if (!t.IsEmpty())
        return true;
    auto* unknown = dynamic_cast<const TTransUnknownAction*>(t.GetInAction());
    return unknown != nullptr && !unknown->getKeptText().isEmpty();
}

}  // namespace

// --- One preset ----------------------------------------------------------------------------

int TTransList::LoadFromIniSection(TStringList& lines, ErrorMessageCallback* callback,
                                   int version) {
    TLoadingTransListErrorHandler handler(callback);
    {
        BRWLock* lock = owner_ != nullptr ? &owner_->GetProjectLock() : nullptr;
        struct Hold {
            BRWLock* lock;
            ~Hold() {
                if (lock != nullptr)
                    lock->Leave(1);
            }
        } hold{nullptr};
        if (lock != nullptr) {
            lock->Enter(1);
            hold.lock = lock;
        }

        Clear();
        rawName_ = Value(lines, "Name");
        storedActive_.store(Truth(Value(lines, "Active")));
        alwaysActive_.store(Truth(Value(lines, "PresetSwitchIgnore")));
        if (version <= 2 && !IsAlwaysActive())
            alwaysActive_.store(IsAlwaysOnPresetName(rawName_) ? 1 : 0);
        const BString inPorts = Value(lines, "DefaultInPorts");
        if (!inPorts.isEmpty())
            defaultInPorts_.ImportFromString(inPorts, 0, atMidiIn);
        const BString outPorts = Value(lines, "DefaultOutPorts");
        if (!outPorts.isEmpty())
            defaultOutPorts_.ImportFromString(outPorts, 0, atMidiOut);
        handler.SetPresetName(GetDisplayName());

        for (int i = 0;; ++i) {
            const BString name = Value(lines, "Name", i);
            const BString incoming = Value(lines, "Incoming", i);
            const BString outgoing = Value(lines, "Outgoing", i);
            const BString options = Value(lines, "Options", i);
            handler.SetTranslatorLabel("# " + BString::fromInt(i) + ": " + name);
            if (name.isEmpty() && incoming.isEmpty() && outgoing.isEmpty() && options.isEmpty())
                break;
            try {
                std::unique_ptr<TTransMsg> t(new TTransMsg());
                t->SetOwner(this);
                t->CreateEmpty(name);
                t->CreateOptionErrors(incoming, outgoing, options, &handler);
                if (version < 1) {
                    const BString outputOriginal = Value(lines, "OutputOriginal", i);
                    if (!outputOriginal.isEmpty())
                        t->SetOutputOriginal(Truth(outputOriginal));
                    const BString stop = Value(lines, "Stop", i);
                    if (!stop.isEmpty())
                        t->SetStop(Truth(stop));
                }
                translators_.add(t.get());
                t.release();
                touch();
            } catch (const std::exception& e) {
                // The handler puts the preset and translator names in front once.
                handler.OnErrorMessage(this, emGeneral, BString(e.what()));
            }
        }
    }
    active_.store(0);
    SetActive(GetStoredActive());
    return GetCount();
}

int TTransList::SaveToIni(TIniFile& ini, const BString& section) {
    int i = 0;
    try {
        ini.EraseSection(section);
        ini.WriteString(section, BString("Name"), rawName_);
        ini.WriteBool(section, BString("Active"), IsActive());
        storedActive_.store(IsActive());
        ini.WriteBool(section, BString("PresetSwitchIgnore"), IsAlwaysActive());
        if (defaultInPorts_.count > 0)
            ini.WriteString(section, BString("DefaultInPorts"),
                            defaultInPorts_.ExportToString(atMidiIn));
        if (defaultOutPorts_.count > 0)
            ini.WriteString(section, BString("DefaultOutPorts"),
                            defaultOutPorts_.ExportToString(atMidiOut));
        // The section exists now: its lines are written directly, the same way WriteString
        // does, without looking the section up again for every key.
        bool found = false;
        TStringList* lines = ini.GetSection(section, &found);
        for (int j = 0; j < translators_.count && found; ++j) {
            const TTransMsg* t = translators_.items[j];
            if (t == nullptr || !IsWritten(*t))
                continue;
            lines->SetValue(Key("Name", i), t->GetName());
            lines->SetValue(Key("Incoming", i), t->GetInExportString());
            lines->SetValue(Key("Outgoing", i), t->GetOutExportString());
            lines->SetValue(Key("Options", i), t->GetOptionsExportString());
            ++i;
        }
    } catch (const std::exception&) {
        return -1;
    }
    return i;
}

void TTransList::ExportToStrings(TStringList& lines) {
    TMemIniFile ini;
    const BString section("dummy");
    SaveToIni(ini, section);
    ini.ReadSectionEntries(section, lines);
}

int TTransList::ImportFromStrings(TStringList& lines, ErrorMessageCallback* callback) {
    const int n = LoadFromIniSection(lines, callback, FileVersion);
    return n >= 0 && GetCount() > 0 ? 1 : 0;
}

// --- The project ---------------------------------------------------------------------------

int TPresetHandler::Load(const BString& fileName, ErrorMessageCallback* callback, int keep,
                         int start) {
    TMemIniFile ini(fileName);
    if (!ini.ReadFromFileNoException())
        throw Exception(SErrorReadingFile + fileName);
    return LoadFromIni(ini, fileName, callback, keep, start);
}

void TPresetHandler::endLoad(int wasLoading) {
    if (updateCounter_.load() > 0 && --updateCounter_ == 0) {
        FireProjectPropertyChange();
        if (updateCounter_.load() == 0)
            FireProjectPresetListChanged();
    }
    loading_.store(wasLoading);
}

int TPresetHandler::LoadFromIni(TIniFile& ini, const BString& fileName,
                                ErrorMessageCallback* callback, int keep, int start) {
    ++updateCounter_;
    const int wasLoading = loading_.exchange(1);
    int count = 0;
    try {
        BRWLockGuard guard(projectLock_, 1);
        if (!keep)
            Close();
        const BString project(SProjectSection);
        version_ = ini.ReadInteger(project, BString("Version"), -1);
        if (version_ == -1)
            throw Exception(SNotSupported2);
        if (version_ > FileVersion && callback != nullptr)
            callback->OnErrorMessage(this, emGeneral, SIncompatibleVersion);
        author_ = ini.ReadString(project, BString("Author"), BString());
        authorContact_ = ini.ReadString(project, BString("AuthorContact"), BString());
        comments_ = UnEscapeString(ini.ReadString(project, BString("Comments"), BString()));
        authorWWW_ = ini.ReadString(project, BString("AuthorWWW"), BString());
        copyright_ = ini.ReadString(project, BString("AuthorCopyright"), BString());
        const BString inPorts = ini.ReadString(project, BString("DefaultInPorts"), BString());
        if (!inPorts.isEmpty())
            defaultInPorts_.ImportFromString(inPorts, 0, atMidiIn);
        const BString outPorts = ini.ReadString(project, BString("DefaultOutPorts"), BString());
        if (!outPorts.isEmpty())
            defaultOutPorts_.ImportFromString(outPorts, 0, atMidiOut);
        SetFilename(fileName);

        for (int n = 0;; ++n) {
            const BString section = SPresetSectionPrefix + BString::fromInt(n);
            bool found = false;
            TStringList* lines = ini.GetSection(section, &found);
            if (!found)
                break;
            TTransList* preset = CreatePreset(presets_.count);
            try {
                preset->LoadFromIniSection(*lines, callback, version_);
            } catch (...) {
                // A preset whose section could not be read whole is not left in the list.
                DelPreset(preset);
                throw;
            }
            ini.EraseSection(section);
        }
        if (ini.SectionExists(BString(SECTION_ROUTER)))
            TMidiRouter::instance()->LoadFromIni(ini);
        count = presets_.count;
    } catch (...) {
        endLoad(wasLoading);
        throw;
    }
    endLoad(wasLoading);
    if (start)
        StartProject();
    return count;
}

int TPresetHandler::Save(const BString& fileName, ErrorMessageCallback* callback) {
    try {
        TIniFile ini(fileName);
        SaveToIni(ini, fileName, callback, 1);
        // Written to a temporary file renamed over the old one: a failure keeps the old file.
        if (!ini.WriteToFile())
            throw Exception(SErrorSaving);
        SetFilename(fileName);
        return 1;
    } catch (const Exception& e) {
        if (callback != nullptr && e.what() != nullptr)
            callback->OnErrorMessage(this, emGeneral, BString(e.what()));
        return 0;
    }
}

void TPresetHandler::SaveToIni(TIniFile& ini, const BString& fileName,
                               ErrorMessageCallback* callback, int clear) {
    if (clear) {
        for (const auto& section : ini.GetSections())
            ini.EraseSection(section.first);
    }
    const BString project(SProjectSection);
    ini.WriteInteger(project, BString("Version"), FileVersion);
    version_ = FileVersion;
    ini.WriteString(project, BString("Author"), author_);
    ini.WriteString(project, BString("AuthorContact"), authorContact_);
    ini.WriteString(project, BString("Comments"), EscapeString(comments_));
    ini.WriteString(project, BString("AuthorWWW"), authorWWW_);
    ini.WriteString(project, BString("AuthorCopyright"), copyright_);
    ini.WriteString(project, BString("DefaultInPorts"),
                    defaultInPorts_.ExportToString(atMidiIn));
    ini.WriteString(project, BString("DefaultOutPorts"),
                    defaultOutPorts_.ExportToString(atMidiOut));
    for (int n = 0; n < presets_.count; ++n) {
        // A preset that could not be written whole must not reach the file as if it were.
        if (presets_.items[n]->SaveToIni(ini, SPresetSectionPrefix + BString::fromInt(n)) < 0)
            throw Exception(SErrorSaving);
    }
    if (TMidiRouter::IsInstanceAllocated())
        TMidiRouter::instance()->SaveToIni(ini);
}

int TPresetHandler::InsertPresetFromExportedStrings(int index, TStringList& lines,
                                                    ErrorMessageCallback* callback) {
    int ok = 0;
    {
        BRWLockGuard guard(projectLock_, 1);
        TTransList* preset = CreatePreset(index);
        int n = -1;
        try {
            n = preset->LoadFromIniSection(lines, callback, FileVersion);
        } catch (...) {
            DelPreset(preset);
            throw;
        }
        if (n < 0 || preset->GetCount() == 0) {
            DelPreset(preset);
        } else {
            MakeUniqueName(preset);
            ok = 1;
        }
    }
    if (ok)
        FireProjectPresetListChanged();
    return ok;
}

int CopyIniSection(TIniFile& source, TIniFile& destination, const BString& section) {
    TStringList keys;
    source.ReadSectionKeys(section, keys);
    // Every key but the one of the section's last line; blank lines and comments carry no
    // key and would only put junk lines into the destination.
    for (int i = 0; i + 1 < keys.Count(); ++i) {
        const BString& key = keys.GetString(i);
        if (key.isEmpty() || key[0] == ';')
            continue;
        destination.WriteString(section, key, source.ReadString(section, key, BString()));
    }
    return keys.Count() > 0 ? 1 : 0;
}

}  // namespace Tr
