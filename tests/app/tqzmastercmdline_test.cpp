#include "app/tqzmaster.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/fileutils.h"
#include "foundation/files/tinifile.h"
#include "midi/midimanager.h"
#include "tests/app/masteroptionsfixture.h"

namespace Tr {
namespace {

using Test::fromList;
using Test::OptionsMaster;
using Test::toList;

/** Takes the device panel's switches, as the panel does, and records the list it was given. */
class SwitchTakingListener : public QZMasterListener {
public:
    virtual ~SwitchTakingListener() { TQZMaster::RemoveListener(this); }

    void QZMaster_parseCommandLineParams(TStringList& args) override
    {
        seen.push_back(fromList(args));
        for (int i = 0; i < args.Count();) {
            const std::string a = args.GetString(i).c_str();
            if (a == "-dummy" || a == "/dummy" || a == "-autoload" || a == "/debugjvq")
                args.Delete(i);
            else
                ++i;
        }
    }

    std::vector<std::vector<std::string>> seen;
};

class CommandLineTest : public Test::MasterOptionsTest {
protected:
    void SetUp() override
    {
        MasterOptionsTest::SetUp();
        file = home->file("song.qrxp");
        home->write("song.qrxp", "");
        missing = home->file("missing.qrxp");
        other = home->file("other.qrxs");
    }

    // "@FILE" an existing file, "@MISSING" a file that does not exist, "@S" another settings
    // file, anywhere in the text.
    std::string expand(std::string text) const
    {
        const std::pair<const char*, const std::string*> marks[] = {
            {"@FILE", &file}, {"@MISSING", &missing}, {"@S", &other}};
        for (const auto& mark : marks) {
            const std::string key = mark.first;
            for (std::size_t at = text.find(key); at != std::string::npos;
                 at = text.find(key, at + mark.second->size()))
                text.replace(at, key.size(), *mark.second);
        }
        return text;
    }
    std::vector<std::string> expand(const std::vector<std::string>& texts) const
    {
        std::vector<std::string> out;
        for (const std::string& t : texts)
            out.push_back(expand(t));
        return out;
    }

    /** A start-up as the window runs it: created with the arguments, the listeners
        registered (a master's end takes its list with it), initialised, the sink emptied, then
        the parse. */
    OptionsMaster& parseAtStartUp(const std::vector<std::string>& args,
                                  const std::vector<QZMasterListener*>& listeners = {})
    {
        OptionsMaster& m = make(expand(args));
        for (QZMasterListener* l : listeners)
            TQZMaster::AddListener(l);
        m.Init();
        sink.take();
        m.ParseCommandlineArgs();
        return m;
    }

    std::string file, missing, other;
};

struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> shown; // "<importance> <text>", in order
    int close = 0;
    std::string project = "";
    int ports = 1; // the program's virtual ports afterwards
    int verbose = 0;
    int debug = 0;
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

TEST_F(CommandLineTest, StartUpParseCarriesOutAndReportsEachArgument)
{
    const Row rows[] = {
        {"project, file, close, then a word",
         {"-project", "@FILE", "-close", "word"},
         {"2 Unknown parameter: word"},
         1,
         "@FILE"},
        {"last argument names no file", {"-close", "@MISSING"}, {"2 Unknown parameter: @MISSING"}, 1},
        {"last argument names an existing file", {"/close", "@FILE"}, {}, 1, "@FILE"},
        {"an existing file that is not last", {"@FILE", "-close"}, {"2 Unknown parameter: @FILE"}, 1},
        {"an existing file made last by pass 1", {"@FILE", "-verbose"}, {"0 Verbose mode"}, 0,
         "@FILE", 1, 1},
        {"an existing file in the middle", {"word", "@FILE", "-install"},
         {"0 Ignoring /install parameter", "2 Unknown parameter: word", "2 Unknown parameter: @FILE"}},
        {"a value taken whatever it looks like", {"-project", "-close"}, {}, 1, "-close"},
        {"addproject names the project too", {"/addproject", "@MISSING"}, {}, 0, "@MISSING"},
        {"zmidi with a word", {"-zmidi", "word"},
         {"2 Parameter -zmidi requires a number argument."}, 0, "", 0},
        {"zmidi out of range", {"/zmidi", "9"},
         {"2 Requested number of virtual MIDI ports 9 out of range."}, 0, "", 0},
        {"zmidi negative", {"-zmidi", "-3"},
         {"2 Requested number of virtual MIDI ports -3 out of range."}, 0, "", 0},
        {"zmidi with a plus sign", {"-zmidiAtLeast", "+3"},
         {"2 Parameter -zmidiAtLeast requires a number argument."}, 0, "", 0},
        {"zmidi with trailing letters", {"-zmidi", "3x"},
         {"2 Parameter -zmidi requires a number argument."}, 0, "", 0},
        {"zmidi with an empty value", {"-zmidi", ""},
         {"2 Parameter -zmidi requires a number argument."}, 0, "", 0},
        {"zmidi with a lone minus", {"-zmidi", "-"},
         {"2 Parameter -zmidi requires a number argument."}, 0, "", 0},
        {"zmidi past 32 bits", {"-zmidi", "4294967297"},
         {"2 Parameter -zmidi requires a number argument."}, 0, "", 0},
        {"zmidi at the lowest 32-bit number", {"-zmidi", "-2147483648"},
         {"2 Requested number of virtual MIDI ports -2147483648 out of range."}, 0, "", 0},
        {"zmidi with leading zeros", {"-zmidi", "003"},
         {"0 Making sure to have exactly 3 virtual MIDI ports."}, 0, "", 3},
        {"zmidi minus zero", {"-zmidi", "-0"}, {"0 Removing all ZMIDI ports."}, 0, "", 0},
        {"zmidi without its value", {"-close", "/zmidi"},
         {"2 Parameter /zmidi requires a number argument."}, 1, "", 0},
        {"zmidi takes an option as its bad value", {"-zmidi", "-close"},
         {"2 Parameter -zmidi requires a number argument."}, 1, "", 0},
        {"at least 0 does nothing", {"-zmidiAtLeast", "0"}, {}, 0, "", 0},
        {"zmidi 0 removes them all", {"-zmidi", "0"}, {"0 Removing all ZMIDI ports."}, 0, "", 0},
        {"zmidi 2", {"/zmidi", "2"}, {"0 Making sure to have exactly 2 virtual MIDI ports."}, 0,
         "", 2},
        {"at least 1", {"/zmidiAtLeast", "1"},
         {"0 Making sure to have at least 1 virtual MIDI ports."}, 0, "", 1},
        {"zmidi in capitals", {"-ZMIDI", "2"},
         {"2 Unknown parameter: -ZMIDI", "2 Unknown parameter: 2"}, 0, "", 0},
        {"verbose then silent", {"-verbose", "/silent"}, {"0 Verbose mode", "0 Silent mode"}},
        {"nosilent twice", {"-nosilent", "/nosilent"}, {"0 Verbose mode"}, 0, "", 1, 1},
        {"silent alone", {"-silent"}, {}},
        {"debug then nodebug", {"-debug", "/nodebug"}, {"0 Debug mode", "0 No Debug mode"}},
        {"nodebug while off", {"-nodebug"}, {}},
        {"debug twice", {"/debug", "-debug"}, {"0 Debug mode"}, 0, "", 1, 0, 1},
        {"close in debug mode", {"-close", "-debug"}, {"0 Debug mode", "0 will close immediately"},
         1, "", 1, 0, 1},
        {"timedebug", {"/timedebug", "-timedebug"}, {}},
        {"install and its kin",
         {"-install", "/autostart", "-uninstall", "/noautostart"},
         {"0 Ignoring /install parameter", "0 Installing autostart"}},
        {"letter case and extra characters",
         {"-Close", "/CLOSE", "-close-", "--close", "close", "-", "/"},
         {"2 Unknown parameter: -Close", "2 Unknown parameter: /CLOSE", "2 Unknown parameter: -close-",
          "2 Unknown parameter: --close", "2 Unknown parameter: close", "2 Unknown parameter: -",
          "2 Unknown parameter: /"}},
        {"settings without its value", {"-settings"},
         {"2 Parameter -settings requires a filename argument."}},
        {"project without its value", {"/project"},
         {"2 Parameter /project requires a filename argument."}},
        {"addproject without its value, after a word", {"word", "-addproject"},
         {"2 Parameter -addproject requires a filename argument.", "2 Unknown parameter: word"}},
        {"midiin without its value", {"-midiin"},
         {"2 Parameter -midiin requires a MIDI device argument."}},
        {"midiout without its value", {"/midiout"},
         {"2 Parameter /midiout requires a MIDI device argument."}},
        {"the device panel's switches", {"-dummy", "-close", "-autoload", "/debugjvq"}, {}, 1},
        {"a switch the listener does not know", {"/autoload"}, {"2 Unknown parameter: /autoload"}},
        {"the same unknown twice", {"x", "x"}, {"2 Unknown parameter: x", "2 Unknown parameter: x"}},
    };
    SwitchTakingListener panel;
    for (const Row& row : rows) {
        OptionsMaster& m = parseAtStartUp(row.args, {&panel});
        EXPECT_EQ(sink.take(), expand(row.shown)) << row;
        EXPECT_EQ(m.HasCloseParam(), row.close) << row;
        EXPECT_EQ(std::string(m.FProjectFilename.c_str()), expand(row.project)) << row;
        EXPECT_EQ(m.cmdProjectFile(), expand(row.project)) << row;
        EXPECT_EQ(virtualPorts(), row.ports) << row;
        EXPECT_EQ(m.GetVerbose(), row.verbose) << row;
        EXPECT_EQ(m.GetDebug(), row.debug) << row;
        EXPECT_EQ(m.GetState(), hlCommandLineParsed) << row;
        EXPECT_EQ(m.AreCommandLineParamsExecuted(), 1) << row;
        EXPECT_TRUE(presenter.boxes.empty()) << row;
        // The stored arguments stay as given.
        EXPECT_EQ(m.args(), expand(row.args)) << row;
    }
}

TEST_F(CommandLineTest, EveryOptionIsTakenInBothFormsAndOnlyInItsOwnCase)
{
    // The options that take no value, the value options with a value after them.
    const std::vector<std::vector<std::string>> options = {
        {"silent"},        {"nosilent"},         {"verbose"},   {"timedebug"},   {"debug"},
        {"nodebug"},       {"close"},            {"settings", "@S"}, {"project", "@MISSING"},
        {"addproject", "@MISSING"}, {"midiin", "Keys"}, {"midiout", "Synth"}, {"zmidi", "1"},
        {"zmidiAtLeast", "1"}, {"install"},     {"autostart"}, {"uninstall"},   {"noautostart"},
    };
    for (const auto& option : options) {
        for (const char* lead : {"-", "/"}) {
            std::vector<std::string> args = option;
            args[0] = lead + args[0];
            OptionsMaster& m = parseAtStartUp(args);
            for (const std::string& line : sink.take())
                EXPECT_EQ(line.find("Unknown parameter"), std::string::npos) << args[0] << ": " << line;

            // Every letter of the name in the other case makes it unknown.
            std::vector<std::string> upper = args;
            for (std::size_t i = 1; i < upper[0].size(); ++i)
                upper[0][i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0][i])));
            parseAtStartUp({upper[0]});
            const std::vector<std::string> shown = sink.take();
            EXPECT_EQ(shown, std::vector<std::string>{"2 Unknown parameter: " + upper[0]})
                << upper[0];
            (void)m;
        }
    }
}

TEST_F(CommandLineTest, TheListenersPassSeesTheListBetweenTheTwoPasses)
{
    SwitchTakingListener first;
    SwitchTakingListener second;
    parseAtStartUp({"-verbose", "-dummy", "-close", "/timedebug", "word"}, {&first, &second});
    const std::vector<std::string> afterPassOne{"-dummy", "-close", "word"};
    ASSERT_EQ(first.seen.size(), 1u);
    EXPECT_EQ(first.seen[0], afterPassOne);
    // In registration order, on the same list: the second sees what the first left.
    ASSERT_EQ(second.seen.size(), 1u);
    EXPECT_EQ(second.seen[0], (std::vector<std::string>{"-close", "word"}));
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"0 Verbose mode", "2 Unknown parameter: word"}));
}

TEST_F(CommandLineTest, ParseCommandsReportsTheInstallFamily)
{
    const struct {
        std::vector<std::string> args;
        int result;
        std::vector<std::string> left;
    } rows[] = {
        {{}, 0, {}},
        {{"-close", "word"}, 0, {"word"}},
        {{"-install"}, 1, {}},
        {{"/autostart", "x"}, 1, {"x"}},
        {{"-uninstall"}, 1, {}},
        {{"/noautostart"}, 1, {}},
        {{"-Install"}, 0, {"-Install"}},
    };
    OptionsMaster& m = make();
    m.Init();
    EXPECT_EQ(m.AreCommandLineParamsExecuted(), 0);
    for (const auto& row : rows) {
        TStringList list = toList(row.args);
        EXPECT_EQ(m.ParseCommands(list), row.result) << ::testing::PrintToString(row.args);
        EXPECT_EQ(fromList(list), row.left) << ::testing::PrintToString(row.args);
    }
    EXPECT_EQ(m.AreCommandLineParamsExecuted(), 1);
}

TEST_F(CommandLineTest, CachedAnswersComeFromTheStoredArguments)
{
    const struct {
        std::vector<std::string> args;
        int close, silent, zmidi;
    } rows[] = {
        {{}, 0, 0, 0},
        {{"-close", "/silent", "-zmidi"}, 1, 1, 1},
        {{"/close"}, 1, 0, 0},
        {{"-Close", "-silent-", "zmidi"}, 0, 0, 0},
        {{"-ZMIDIx"}, 0, 0, 1},         // any case, any ending: the default port is not made
        {{"/zMiDiAtLeast", "2"}, 0, 0, 1},
        {{"-zmid"}, 0, 0, 0},
        {{"-project", "-close"}, 1, 0, 0}, // the tests do not parse: a value counts too
    };
    for (const auto& row : rows) {
        OptionsMaster& m = make(row.args);
        EXPECT_EQ(m.HasCloseParam(), row.close) << ::testing::PrintToString(row.args);
        EXPECT_EQ(m.HasSilentParam(), row.silent) << ::testing::PrintToString(row.args);
        EXPECT_EQ(m.HasZMIDIParam(), row.zmidi) << ::testing::PrintToString(row.args);
        m.Init();
        EXPECT_EQ(virtualPorts(), row.zmidi ? 0 : 1) << ::testing::PrintToString(row.args);
    }
}

TEST_F(CommandLineTest, ALaterCloseHoldsForTheRestOfTheRun)
{
    OptionsMaster& m = make();
    m.LoadSettings();
    EXPECT_EQ(m.HasCloseParam(), 0);

    // A later launch: the cache has answered already, so only the parse can set it.
    m.SetCommandlineArgs(BString("-close"));
    EXPECT_EQ(m.HasCloseParam(), 0);
    m.ParseCommandlineArgs();
    EXPECT_EQ(m.HasCloseParam(), 1);
    EXPECT_EQ(m.GetState(), hlSettingsLoaded);

    m.SetCommandlineArgs(BString("word"));
    m.ParseCommandlineArgs();
    EXPECT_EQ(m.HasCloseParam(), 1);
    m.Start(1);
    EXPECT_EQ(m.GetState(), hlSettingsLoaded);
    EXPECT_EQ(m.SaveSettings(), 0);
    EXPECT_FALSE(DirOrFileExists(BString(m.settingsFile().c_str())));
}

TEST_F(CommandLineTest, AWholeCommandLineIsSplitWithQuotesGrouping)
{
    OptionsMaster& m = make();
    const std::string line = "-project \"" + home->file("my song.qrxp") + "\"  /close";
    m.SetCommandlineArgs(BString(line.c_str()));
    EXPECT_EQ(m.args(), (std::vector<std::string>{"-project", home->file("my song.qrxp"), "/close"}));
    m.ParseCommandlineArgs();
    EXPECT_EQ(m.cmdProjectFile(), home->file("my song.qrxp"));
    EXPECT_EQ(m.HasCloseParam(), 1);
}

TEST_F(CommandLineTest, SettingsAndProjectOptionsActAtOnceOnlyInLaterStates)
{
    // At start-up a settings file is only named: the load comes next.
    OptionsMaster& m = parseAtStartUp({"-settings", "@S"});
    EXPECT_EQ(sink.take(), std::vector<std::string>{});
    EXPECT_EQ(m.settingsFile(), other);
    EXPECT_EQ(m.cmdSettingsFile(), other);

    // Started: a later launch's settings file is loaded at once, and a project is stored for
    // the next load.
    OptionsMaster& later = make();
    later.Start(0);
    ASSERT_EQ(later.GetState(), hlStarted);
    home->write("other.qrxs", "[Current]\nConfirmProjectDocs=0\n");
    sink.take();
    TStringList launch = toList(expand(std::vector<std::string>{"-settings", "@S", "@FILE"}));
    later.SetCommandlineArgs(launch);
    later.ParseCommandlineArgs();
    EXPECT_EQ(sink.take(), expand(std::vector<std::string>{
                               "0 Using settings file from command line: @S",
                               "0 Settings loaded successfully from @S."}));
    EXPECT_EQ(later.GetConfirmProjectDocs(), 0);
    EXPECT_EQ(later.GetSettingsFilenameForWriting().c_str(), other);
    EXPECT_EQ(later.cmdProjectFile(), file);
    EXPECT_EQ(later.GetState(), hlStarted);
    EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(CommandLineTest, AProjectNamedWhileOneIsLoadedLoadsAtOnceAndReportsAFailure)
{
    OptionsMaster& m = make();
    m.Start(0);
    m.setState(hlProjectLoaded);
    TStringList launch = toList(expand(std::vector<std::string>{"-project", "@MISSING"}));
    m.SetCommandlineArgs(launch);
    m.ParseCommandlineArgs();
    ASSERT_FALSE(presenter.boxes.empty());
    EXPECT_EQ(presenter.boxes.back(),
              expand("error Loading project from '@MISSING': Error loading project file:\n@MISSING"));
    EXPECT_EQ(std::string(m.FProjectFilename.c_str()), missing);
}

TEST_F(CommandLineTest, PortOptionsOpenByNameOrMarkAPlaceholder)
{
    OptionsMaster& m = parseAtStartUp({"-midiin", "Keys", "/midiout", "Synth", "-midiin", ""});
    EXPECT_EQ(sink.take(), std::vector<std::string>{});
    MidiManager* midi = MidiManager::instance();
    const int in = midi->GetDevIndex(BString("Keys"), 1);
    const int out = midi->GetDevIndex(BString("Synth"), 0);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // Absent and MIDI suspended: both wait to be opened.
    EXPECT_EQ(midi->GetDevDescriptor(in, 1)->IsPending(), 1);
    EXPECT_EQ(midi->GetDevDescriptor(out, 0)->IsPending(), 1);
    // The empty name yields no entry and no message.
    EXPECT_EQ(midi->GetDevIndex(BString(""), 1), -1);
    (void)m;
}

TEST_F(CommandLineTest, FileOptionsWorkWithoutAProgramFileName)
{
    // Such a master has no record for the command line's files: the options still name them.
    master = std::make_unique<OptionsMaster>(&presenter);
    master->FOnShowMessage = &sink;
    TStringList args = toList({"-settings", other, "-project", file});
    master->Create(BString(), args);
    ASSERT_EQ(presenter.boxes,
              std::vector<std::string>{"error Error: TQZMaster must be initialized with program filename!"});
    master->ParseCommandlineArgs();
    EXPECT_EQ(master->settingsFile(), other);
    EXPECT_EQ(std::string(master->FProjectFilename.c_str()), file);
    EXPECT_EQ(master->GetSettingsFilenameForReading().c_str(), other);
}

} // namespace
} // namespace Tr
