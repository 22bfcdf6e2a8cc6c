// The master's command line: the stored arguments, the cached answers about them and the
// two parse passes with the listeners' pass between them.

#include "app/tqzmaster.h"

#include <cstring>

#include "foundation/files/fileutils.h"
#include "foundation/text/exception.h"
#include "foundation/text/ustring.h"
#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidiportcount.h"

namespace Tr {

namespace {

const char* const kVirtualPortName = "XQV.1 Celvix";

bool isOptionLead(char c) { return c == '-' || c == '/'; }

// "-name" or "/name" and nothing more; the name's letter case counts.
bool isOption(const BString& arg, const char* name)
{
    const int n = static_cast<int>(std::strlen(name));
    return arg.length() == n + 1 && isOptionLead(arg[0]) && std::strcmp(arg.c_str() + 1, name) == 0;
}

// A virtual-port option of any spelling: "-" or "/", then "zmidi" in any letter case, then
// anything. Folded by hand so that the answer does not depend on the C locale.
bool looksLikeVirtualPortOption(const BString& arg)
{
    static const char kName[] = "zmidi";
    const int n = static_cast<int>(sizeof(kName)) - 1;
    if (arg.length() < n + 1 || !isOptionLead(arg[0]))
        return false;
    for (int i = 0; i < n; ++i) {
        char c = arg[i + 1];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    return true;
}

// A whole decimal number: an optional '-' and at least one digit, nothing else, within 32
// bits. The library's reader also takes "" and "-" as 0 and wraps longer numbers, which would
// turn a typing slip into a valid port count ("4294967297" into 1, "" into removing them all).
bool readWholeNumber(const BString& text, int& value)
{
    const char* s = text.c_str();
    const bool negative = *s == '-';
    if (negative)
        ++s;
    if (*s == 0)
        return false;
    long long sum = 0;
    for (; *s != 0; ++s) {
        if (*s < '0' || *s > '9')
            return false;
        sum = sum * 10 + (*s - '0');
        if (sum > 2147483648LL)
            return false;
    }
    if (negative)
        sum = -sum;
    if (sum > 2147483647LL)
        return false;
    value = static_cast<int>(sum);
    return true;
}

}  // namespace

void TQZMaster::SetCommandlineArgs(const BString& commandLine)
{
    TStringList args;
    args.ParseCommandLine(commandLine);
    SetCommandlineArgs(args);
}

void TQZMaster::SetCommandlineArgs(TStringList& args)
{
    // The cached answers stay: a close option seen once holds for the rest of the run.
    FArgs.Clear();
    for (int i = 0; i < args.Count(); ++i)
        FArgs.Add(args.GetString(i));
}

int TQZMaster::HasCloseParam()
{
    if (FCloseParam == 0) {
        FCloseParam = 2;
        for (int i = 0; i < FArgs.Count(); ++i) {
            if (isOption(FArgs.GetString(i), "close")) {
                FCloseParam = 1;
                break;
            }
        }
    }
    return FCloseParam == 1 ? 1 : 0;
}

int TQZMaster::HasSilentParam()
{
    if (FSilentParam == 0) {
        FSilentParam = 2;
        for (int i = 0; i < FArgs.Count(); ++i) {
            if (isOption(FArgs.GetString(i), "silent")) {
                FSilentParam = 1;
                break;
            }
        }
    }
    return FSilentParam == 1 ? 1 : 0;
}

int TQZMaster::HasZMIDIParam()
{
    // Looser than the parse on purpose: a virtual-port option in any spelling keeps Init from
    // making the default port, even when the parse then reports it as unknown.
    if (FZMIDIParam == 0) {
        FZMIDIParam = 2;
        for (int i = 0; i < FArgs.Count(); ++i) {
            if (looksLikeVirtualPortOption(FArgs.GetString(i))) {
                FZMIDIParam = 1;
                break;
            }
        }
    }
    return FZMIDIParam == 1 ? 1 : 0;
}

void TQZMaster::ParseCommandlineArgs()
{
    UpState(hlCommandLineParsed);
    if (FArgs.Count() > 0) {
        TStringList args;
        for (int i = 0; i < FArgs.Count(); ++i)
            args.Add(FArgs.GetString(i));
        ParseCommands(args);
        for (int i = 0; i < args.Count(); ++i)
            ShowMessage(UString::FormatS1(SFUnknownParameter(), args.GetString(i)), imError);
    }
    if (FState <= hlInitialised)
        FState = hlCommandLineParsed;
}

int TQZMaster::ReadIntParamImpl(BString& option, TStringList& args, int index, int& value)
{
    args.Delete(index);
    if (index < args.Count() && readWholeNumber(args.GetString(index), value))
        return 1;
    ShowMessage(UString::FormatS1(SFReqNumber(), option), imError);
    return 0;
}

int TQZMaster::ParseCommands(TStringList& args)
{
    int result = 0;

    // Pass 1: the logging modes, so that the rest of the parse is logged as asked.
    for (int i = 0; i < args.Count();) {
        const BString arg = args.GetString(i);
        if (isOption(arg, "silent")) {
            if (FVerbose != 0)
                ShowMessage(StrSilentMode(), imInformation);
            FVerbose = 0;
            CheckLogger();
            FSilentParam = 1;
        } else if (isOption(arg, "nosilent") || isOption(arg, "verbose")) {
            if (FVerbose == 0)
                ShowMessage(StrVerboseMode(), imInformation);
            FVerbose = 1;
            CheckLogger();
            if (isOption(arg, "nosilent"))
                FSilentParam = 2;
        } else if (isOption(arg, "timedebug")) {
            // accepted; nothing else
        } else if (isOption(arg, "debug")) {
            if (FDebug == 0)
                ShowMessage(StrDebugMode(), imInformation);
            FDebug = 1;
            CheckLogger();
        } else if (isOption(arg, "nodebug")) {
            if (FDebug != 0)
                ShowMessage(StrNoDebugMode(), imInformation);
            FDebug = 0;
            CheckLogger();
        } else {
            ++i;
            continue;
        }
        args.Delete(i);
    }
    if (FSilentParam == 0)
        FSilentParam = 2;

    // The listeners take the options they own (the device panel's switches).
    tellListeners([&args](QZMasterListener* l) { l->QZMaster_parseCommandLineParams(args); });

    // Pass 2. An option that takes a value is removed first, so its value (whatever argument
    // follows, options included) then stands at i; a missing value is reported and only the
    // option goes.
    for (int i = 0; i < args.Count();) {
        const BString arg = args.GetString(i);
        const bool isLast = i == args.Count() - 1;
        if (isOption(arg, "close")) {
            args.Delete(i);
            if (FDebug != 0)
                ShowMessage(StrWillCloseImmediate(), imInformation);
            FCloseParam = 1;
        } else if (isOption(arg, "settings")) {
            args.Delete(i);
            if (i >= args.Count()) {
                ShowMessage(UString::FormatS1(SFReqFilename(), arg), imError);
                continue;
            }
            const BString file = args.GetString(i);
            args.Delete(i);
            FSettingsFilename = file;
            if (FCmdLineParams)
                FCmdLineParams->SettingsFile = file;
            if (FState > hlCommandLineParsed) {
                try {
                    LoadSettings();
                } catch (Exception& e) {
                    ShowMessage(UString::FormatS2(SFFErrorLoadingSettings(), file, BString(e.what())),
                                imError);
                }
            }
        } else if (isOption(arg, "project") || isOption(arg, "addproject") ||
                   (isLast && FileExists(arg))) {
            const bool named = isOption(arg, "project") || isOption(arg, "addproject");
            args.Delete(i);
            BString file = arg;
            if (named) {
                if (i >= args.Count()) {
                    ShowMessage(UString::FormatS1(SFReqFilename(), arg), imError);
                    continue;
                }
                file = args.GetString(i);
                args.Delete(i);
            }
            FProjectFilename = file;
            if (FCmdLineParams)
                FCmdLineParams->ProjectFile = file;
            if (FState > hlStarted) {
                const int append = isOption(arg, "addproject") ? 1 : 0;
                BString failure;
                bool failed = false;
                try {
                    if (LoadProject(append, 0, 1) == 0) {
                        failed = true;
                        failure = BString("Error loading project file:\n") + file;
                    }
                } catch (Exception& e) {
                    failed = true;
                    failure = BString(e.what());
                }
                if (failed)
                    ErrorDlg(UString::FormatS2(SFFErrorLoadingProject(), file, failure));
            }
        } else if (isOption(arg, "midiin") || isOption(arg, "midiout")) {
            args.Delete(i);
            if (i >= args.Count()) {
                ShowMessage(UString::FormatS1(SFReqMidiDev(), arg), imError);
                continue;
            }
            const BString name = args.GetString(i);
            args.Delete(i);
            const int direction = isOption(arg, "midiin") ? 1 : 0;
            MidiManager* midi = MidiManager::instance();
            int index = midi->GetDevIndex(name, direction);
            if (index < 0)
                index = midi->GetDevIndex(name, direction, MidiTypeSystem, 1);
            if (index >= 0)
                midi->Open(index, direction, 0);
        } else if (isOption(arg, "zmidi") || isOption(arg, "zmidiAtLeast")) {
            const bool atLeast = isOption(arg, "zmidiAtLeast");
            BString option = arg;
            int count = 0;
            const int ok = ReadIntParamImpl(option, args, i, count);
            // The value goes with its option, also when it was no number.
            if (i < args.Count())
                args.Delete(i);
            if (ok == 0)
                continue;
            const int announce = FSilentParam == 1 ? 0 : 1;
            if (count < 0 || count > 5) {
                ShowMessage(UString::FormatS1(SFNumberOfPortsNotSupported(), count), imError);
            } else if (count > 0) {
                ShowMessage(UString::FormatS1(
                                atLeast ? BString("Making sure to have at least %d virtual MIDI ports.")
                                        : BString("Making sure to have exactly %d virtual MIDI ports."),
                                count),
                            imInformation);
                const int existing = ZMIDI_GetPortCountByIDAndName(
                    ZMIDIFactory::instance()->GetBasePortID(), BString(kVirtualPortName));
                if (atLeast ? existing < count : existing != count)
                    SetVirtualMidiPortCount(BString(kVirtualPortName), count, announce, 0, 1);
            } else if (!atLeast) {
                ShowMessage("Removing all ZMIDI ports.", imInformation);
                SetVirtualMidiPortCount(BString(), 0, announce, 1, 1);
            }
        } else if (isOption(arg, "install")) {
            args.Delete(i);
            ShowMessage(StrIgnoringInstallParam(), imInformation);
            result = 1;
        } else if (isOption(arg, "autostart")) {
            args.Delete(i);
            ShowMessage(StrInstallingAutostart(), imInformation);
            result = 1;
        } else if (isOption(arg, "uninstall") || isOption(arg, "noautostart")) {
            args.Delete(i);
            result = 1;
        } else {
            ++i;
        }
    }

    FCmdLineParamsExecuted = 1;
    return result;
}

void TQZMaster::SetDebug(int on)
{
    FDebug = on;
    CheckLogger();
}

void TQZMaster::SetVerbose(int on)
{
    FVerbose = on;
    CheckLogger();
}

void TQZMaster::Install() {}

void TQZMaster::UnInstall() {}

}  // namespace Tr
