#include "app/tqzmaster.h"

namespace Tr {

void TQZMaster::MakeDefaultFilenames() {}

void TQZMaster::ApplyHomeFolderSettingsFallback() {}

BString TQZMaster::GetSettingsFilenameForReading() { return BString(); }

BString TQZMaster::GetSettingsFilenameForWriting() { return BString(); }

int TQZMaster::LoadSettings()
{
    UpState(hlSettingsLoaded);
    if (FState <= hlCommandLineParsed)
        FState = hlSettingsLoaded;
    return 1;
}

void TQZMaster::LoadSettingsFromIni(TIniFile& ini) {}

int TQZMaster::SaveSettings()
{
    if (FState <= hlCommandLineParsed)
        return 0;
    if (FState <= hlProjectLoaded)
        FState = hlSettingsSaved;
    return 0;
}

void TQZMaster::SaveSettingsToIni(TIniFile& ini) {}

void TQZMaster::ImportSettings(const BString& fileName) {}

void TQZMaster::ExportSettings(const BString& fileName) {}

} // namespace Tr
