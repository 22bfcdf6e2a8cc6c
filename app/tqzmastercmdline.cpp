#include "app/tqzmaster.h"

namespace Tr {

void TQZMaster::SetCommandlineArgs(const BString& commandLine) {}

void TQZMaster::SetCommandlineArgs(TStringList& args) {}

void TQZMaster::ParseCommandlineArgs()
{
    UpState(hlCommandLineParsed);
    if (FState <= hlInitialised)
        FState = hlCommandLineParsed;
}

int TQZMaster::ParseCommands(TStringList& args) { return 0; }

int TQZMaster::HasCloseParam() { return 0; }

int TQZMaster::HasSilentParam() { return 0; }

int TQZMaster::HasZMIDIParam() { return 0; }

int TQZMaster::ReadIntParamImpl(BString& option, TStringList& args, int index, int& value)
{
    return 0;
}

void TQZMaster::SetDebug(int on) {}

void TQZMaster::SetVerbose(int on) {}

void TQZMaster::Install() {}

void TQZMaster::UnInstall() {}

} // namespace Tr
