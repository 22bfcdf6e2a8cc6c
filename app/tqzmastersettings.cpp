// The master's settings file: its default names, reading it after the command line and
// writing it back whole at shut-down, with every owner of a section taking part.

#include "app/tqzmaster.h"

#include "foundation/containers/tstringlist.h"
#include "foundation/files/fileutils.h"
#include "foundation/files/tinifile.h"
#include "foundation/system/osutils.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/midimanager.h"
#include "midi/tmidialiasmanager.h"

namespace Tr {

void TQZMaster::MakeDefaultFilenames()
{
    const BString program = GetProgramFilename();
    const BString project = ChangeFileExt(program, ".qrxp");
    const bool projectBeside = FileExists(project) != 0;
    FProjectFilename = projectBeside ? project : BString();
    FSettingsFilename = ChangeFileExt(program, ".qrxs");
    // A settings file beside the program belongs to an installation that ships its default
    // project there; everyone else keeps theirs in the per-user folder.
    if (!projectBeside)
        FSettingsFilename = getZorvanSettingsBaseDir() + "/" + ExtractFileName(FSettingsFilename);
}

void TQZMaster::ApplyHomeFolderSettingsFallback()
{
    if (FSettingsFilename.isEmpty() || FileExists(FSettingsFilename))
        return;
    // Older installations kept a dot-file in the home folder: read it until the settings
    // have once been saved in the normal place.
    const BString old = getHomeDirectory() + "/." + ExtractFileName(FSettingsFilename);
    if (FileExists(old))
        FAltSettingsFilename = old;
}

BString TQZMaster::GetSettingsFilenameForReading()
{
    if (FCmdLineParams && !FCmdLineParams->SettingsFile.isEmpty())
        return FCmdLineParams->SettingsFile;
    if (!FAltSettingsFilename.isEmpty())
        return FAltSettingsFilename;
    return FSettingsFilename;
}

BString TQZMaster::GetSettingsFilenameForWriting()
{
    if (FCmdLineParams && !FCmdLineParams->SettingsFile.isEmpty())
        return FCmdLineParams->SettingsFile;
    return FSettingsFilename;
}

int TQZMaster::LoadSettings()
{
    UpState(hlSettingsLoaded);
    if (FState <= hlCommandLineParsed)
        FState = hlSettingsLoaded;
    if (FCmdLineParams && !FCmdLineParams->SettingsFile.isEmpty()) {
        // The command line's file is also the one written at shut-down.
        const BString name = FCmdLineParams->SettingsFile;
        FSettingsFilename = name;
        FAltSettingsFilename.clear();
        FCmdLineParams->SettingsFile.clear();
        ShowMessage(UString::FormatS1("Using settings file from command line: %s", name),
                    imInformation);
    }
    try {
        const BString name = GetSettingsFilenameForReading();
        TIniFile ini(name);
        // A missing or unreadable file still runs the owners, which then take their defaults.
        const int read = ini.ReadFromFileNoException();
        LoadSettingsFromIni(ini);
        if (read != 0)
            ShowMessage(UString::FormatS1(SFSettingsLoadedSuccess(), name), imInformation);
        return 1;
    } catch (Exception& e) {
        ShowMessage(BString(e.what()), imError);
        return 0;
    }
}

void TQZMaster::LoadSettingsFromIni(TIniFile& ini)
{
    UpState(hlSettingsLoaded);
    if (FState <= hlCommandLineParsed)
        FState = hlSettingsLoaded;
    tellListeners([&ini](QZMasterListener* l) { l->QZMaster_loadSettings(ini); });
    MidiManager::instance()->loadFromIniFile(ini);
    TMidiAliasManager::instance()->loadFromIniFile(ini);
    FConfirmProjectDocs = ini.ReadBool("Current", "ConfirmProjectDocs", FConfirmProjectDocs);
    tellListeners([](QZMasterListener* l) { l->QZMaster_settingsLoaded(); });
}

int TQZMaster::SaveSettings()
{
    // Settings that were never loaded are never written over.
    if (FState <= hlCommandLineParsed)
        return 0;
    UpState(hlSettingsSaved);
    if (FState <= hlProjectLoaded)
        FState = hlSettingsSaved;
    if (HasCloseParam())
        return 0;
    const BString name = GetSettingsFilenameForWriting();
    // Read first, so that sections and keys no owner writes survive the save. The first save
    // after reading the home folder's old dot-file starts from that file: its sections that no
    // owner writes would otherwise be lost in the move to the normal place.
    TIniFile ini(name);
    if (ini.ReadFromFileNoException() == 0 && !FAltSettingsFilename.isEmpty() &&
        FAltSettingsFilename != name) {
        TIniFile old(FAltSettingsFilename);
        if (old.ReadFromFileNoException() != 0) {
            TStringList lines;
            old.GetStrings(lines);
            ini.ParseStrings(lines);
        }
    }
    SaveSettingsToIni(ini);
    // The file is written beside the old one and renamed over it, so a failure keeps it.
    if (ini.WriteToFile() == 0)
        throw Exception("Error writing settings file.");
    ShowMessage(UString::FormatS1(SFSettingsSavedSuccess(), name), imInformation);
    FAltSettingsFilename.clear();
    return 1;
}

void TQZMaster::SaveSettingsToIni(TIniFile& ini)
{
    MidiManager::instance()->saveToIniFile(ini);
    TMidiAliasManager::instance()->saveToIniFile(ini);
    tellListeners([&ini](QZMasterListener* l) { l->QZMaster_saveSettings(ini); });
    // The default is not written; a key already in the file stays as it is.
    if (FConfirmProjectDocs != 1)
        ini.WriteBool("Current", "ConfirmProjectDocs", FConfirmProjectDocs);
    tellListeners([](QZMasterListener* l) { l->QZMaster_settingsSaved(); });
}

void TQZMaster::ImportSettings(const BString& fileName)
{
    TIniFile ini(fileName);
    if (ini.ReadFromFileNoException() == 0) {
        ShowMessage(UString::FormatS1(SFSettingsLoadedError(), fileName), imError);
        return;
    }
    LoadSettingsFromIni(ini);
    ShowMessage(UString::FormatS1(SFSettingsLoadedSuccess(), fileName), imInformation);
}

void TQZMaster::ExportSettings(const BString& fileName)
{
    TIniFile ini(fileName);
    ini.ReadFromFileNoException();
    SaveSettingsToIni(ini);
    if (ini.WriteToFile() != 0)
        ShowMessage(UString::FormatS1(SFSettingsSavedSuccess(), fileName), imInformation);
    else
        ShowMessage(UString::FormatS1(SFSettingsSavedError(), fileName), imError);
}

}  // namespace Tr
