#include "app/tqzmaster.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "foundation/files/fileutils.h"
#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiasmanager.h"
#include "tests/app/masteroptionsfixture.h"
#include "tests/support/tempfolder.h"

namespace Tr {
namespace {

using Test::OptionsMaster;

/** Records the settings passes and what the file already held when the listeners wrote. */
class SettingsListener : public QZMasterListener {
public:
    virtual ~SettingsListener() { TQZMaster::RemoveListener(this); }

    void QZMaster_loadSettings(TIniFile& ini) override
    {
        calls.push_back(name + " load " + ini.ReadString("Own", "key", "-").c_str());
        if (throwOnLoad)
            throw Exception("settings unusable");
    }
    void QZMaster_settingsLoaded() override { calls.push_back(name + " loaded"); }
    void QZMaster_saveSettings(TIniFile& ini) override
    {
        calls.push_back(name + " save" +
                        (ini.SectionExists("MIDI.alias") ? " after aliases" : ""));
        ini.WriteString("Own", "key", BString(value.c_str()));
        for (int i = 0; i < bulk; ++i)
            ini.WriteString("Bulk", BString(("k" + std::to_string(i)).c_str()),
                            "a value to make the file large");
    }
    void QZMaster_settingsSaved() override { calls.push_back(name + " saved"); }

    std::string name = "L";
    std::string value = "v";
    int bulk = 0;
    bool throwOnLoad = false;
    std::vector<std::string> calls;
};

class SettingsTest : public Test::MasterOptionsTest {
protected:
    std::string perUser() const { return home->file(".Zorvan/XQV.1 Celvix.qrxs"); }
    std::string dotFile() const { return home->file(".XQV.1 Celvix.qrxs"); }
    std::string beside() const { return home->file("apps/XQV.1 Celvix.qrxs"); }
    static std::string read(const std::string& file) { return TestSupport::TempFolder::read(file); }
    static bool exists(const std::string& file) { return DirOrFileExists(BString(file.c_str())) != 0; }
    static void write(const std::string& file, const std::string& text)
    {
        TStringList lines(BString(text.c_str()));
        ForceDirectories(ExtractFileDir(BString(file.c_str())));
        ASSERT_EQ(lines.SaveToFile(BString(file.c_str())), 1) << file;
    }
    static TIniFile ini(const std::string& file)
    {
        TIniFile out{BString(file.c_str())};
        out.ReadFromFileNoException();
        return out;
    }
};

TEST_F(SettingsTest, DefaultNamesComeFromTheProgramFolder)
{
    // Without a default project beside the program: the per-user folder, no project.
    OptionsMaster& m = make();
    EXPECT_EQ(std::string(m.FProjectFilename.c_str()), "");
    EXPECT_EQ(m.settingsFile(), perUser());
    EXPECT_EQ(m.altSettingsFile(), "");
    m.LoadSettings();
    EXPECT_EQ(m.SaveSettings(), 1);
    EXPECT_TRUE(exists(perUser()));
    EXPECT_FALSE(exists(beside()));

    // With one: both beside the program.
    home->write("apps/XQV.1 Celvix.qrxp", "");
    OptionsMaster& b = make();
    EXPECT_EQ(std::string(b.FProjectFilename.c_str()), home->file("apps/XQV.1 Celvix.qrxp"));
    EXPECT_EQ(b.settingsFile(), beside());
    b.LoadSettings();
    sink.take();
    EXPECT_EQ(b.SaveSettings(), 1);
    EXPECT_EQ(sink.take(), std::vector<std::string>{"0 Settings saved successfully to " + beside() + "."});
    EXPECT_TRUE(exists(beside()));
}

TEST_F(SettingsTest, TheHomeDotFileIsReadUntilTheFirstSaveInTheNormalPlace)
{
    write(dotFile(), "[Current]\nConfirmProjectDocs=0\n[Foreign]\nkept=yes\n");
    OptionsMaster& m = make();
    EXPECT_EQ(m.altSettingsFile(), dotFile());
    m.ParseCommandlineArgs();
    sink.take();
    EXPECT_EQ(m.LoadSettings(), 1);
    EXPECT_EQ(sink.take(), std::vector<std::string>{"0 Settings loaded successfully from " + dotFile() + "."});
    EXPECT_EQ(m.GetConfirmProjectDocs(), 0);
    EXPECT_EQ(m.GetSettingsFilenameForWriting().c_str(), perUser());

    EXPECT_EQ(m.SaveSettings(), 1);
    EXPECT_EQ(m.altSettingsFile(), "");
    EXPECT_EQ(m.GetSettingsFilenameForReading().c_str(), perUser());
    TIniFile written = ini(perUser());
    EXPECT_EQ(written.ReadString("Current", "ConfirmProjectDocs", "-"), "0");
    // Nothing of the old file is lost in the move, and the old file stays as it was.
    EXPECT_EQ(written.ReadString("Foreign", "kept", "-"), "yes");
    EXPECT_EQ(read(dotFile()), "[Current]\nConfirmProjectDocs=0\n[Foreign]\nkept=yes\n");

    // The next start reads the normal file.
    write(perUser(), "[Current]\nConfirmProjectDocs=n\n");
    OptionsMaster& next = make();
    EXPECT_EQ(next.altSettingsFile(), "");
    next.LoadSettings();
    EXPECT_EQ(next.GetConfirmProjectDocs(), 0);
    EXPECT_EQ(sink.take().back(), "0 Settings loaded successfully from " + perUser() + ".");
}

TEST_F(SettingsTest, ConfirmProjectDocsIsWrittenOnlyWhenNotOneAndOtherSectionsSurvive)
{
    const struct {
        const char* file;  // null: no file
        int value;         // after loading
        const char* saved; // the key after saving, "-" for none
    } rows[] = {
        {nullptr, 1, "-"},
        {"[Foreign]\nk=v\n", 1, "-"},
        {"[Current]\nConfirmProjectDocs=0\n", 0, "0"},
        {"[Current]\nConfirmProjectDocs=no\n", 0, "0"},
        {"[Current]\nConfirmProjectDocs=1\n", 1, "1"},
        {"[Current]\nConfirmProjectDocs=Yes\n", 1, "Yes"},
        {"[Current]\nConfirmProjectDocs=\n", 1, ""},
    };
    for (const auto& row : rows) {
        const std::string label = row.file ? row.file : "(no file)";
        OptionsMaster& m = make();
        if (row.file != nullptr)
            write(perUser(), row.file);
        m.LoadSettings();
        EXPECT_EQ(m.GetConfirmProjectDocs(), row.value) << label;
        ASSERT_EQ(m.SaveSettings(), 1) << label;
        TIniFile saved = ini(perUser());
        EXPECT_EQ(saved.ReadString("Current", "ConfirmProjectDocs", "-"), row.saved) << label;
        if (row.file != nullptr && std::string(row.file).find("Foreign") != std::string::npos) {
            EXPECT_EQ(saved.ReadString("Foreign", "k", "-"), "v") << label;
        }
        ::unlink(perUser().c_str());
    }
}

TEST_F(SettingsTest, OwnersReadAndWriteInTheirOrder)
{
    write(perUser(), "[Own]\nkey=stored\n");
    SettingsListener first;
    SettingsListener second;
    second.name = "M";
    OptionsMaster& m = make();
    TQZMaster::AddListener(&first);
    TQZMaster::AddListener(&second);
    m.LoadSettings();
    EXPECT_EQ(first.calls, (std::vector<std::string>{"L load stored", "L loaded"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"M load stored", "M loaded"}));

    TMidiAliasManager::instance()->AddAlias(BString("Lead"), BString("Keys"), atMidiIn);
    first.calls.clear();
    second.value = "last";
    m.SaveSettings();
    // The MIDI layer writes first, then the listeners in their order.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"L save after aliases", "L saved"}));
    EXPECT_EQ(ini(perUser()).ReadString("Own", "key", "-"), "last");
}

TEST_F(SettingsTest, MidiPortsAndAliasesComeBackOnTheNextStart)
{
    OptionsMaster& m = make();
    m.LoadSettings();
    MidiManager* midi = MidiManager::instance();
    const int keys = midi->GetDevIndex(BString("Keys"), 1, MidiTypeSystem, 1);
    ASSERT_GE(keys, 0);
    midi->Open(keys, 1, 0);
    TMidiAliasManager::instance()->AddAlias(BString("Lead"), BString("Keys"), atMidiIn);
    ASSERT_EQ(m.SaveSettings(), 1);
    TIniFile saved = ini(perUser());
    EXPECT_EQ(saved.ReadString("MIDI.in", "Name0", "-"), "Keys");
    EXPECT_EQ(saved.ReadString("MIDI.alias", "Name0", "-"), "Lead");

    make().LoadSettings();
    midi = MidiManager::instance();
    const int again = midi->GetDevIndex(BString("Keys"), 1);
    ASSERT_GE(again, 0);
    EXPECT_EQ(midi->GetDevDescriptor(again, 1)->IsPending(), 1);
    TMidiAlias* lead = TMidiAliasManager::instance()->GetAliasByName(BString("Lead"), atMidiIn, 0);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(std::string(lead->deviceName.c_str()), "Keys");
}

TEST_F(SettingsTest, TheCommandLineFileIsReadAndWrittenForTheWholeRun)
{
    const std::string other = home->file("elsewhere/other.qrxs");
    ::mkdir(home->file("elsewhere").c_str(), 0700);
    write(other, "[Current]\nConfirmProjectDocs=0\n");
    OptionsMaster& m = make({"-settings", other});
    m.ParseCommandlineArgs();
    sink.take();
    m.LoadSettings();
    EXPECT_EQ(sink.take(), (std::vector<std::string>{
                               "0 Using settings file from command line: " + other,
                               "0 Settings loaded successfully from " + other + "."}));
    EXPECT_EQ(m.GetConfirmProjectDocs(), 0);
    // Shown once: a second load reads the same file without the notice.
    m.LoadSettings();
    EXPECT_EQ(sink.take(), std::vector<std::string>{"0 Settings loaded successfully from " + other + "."});
    m.Close();
    EXPECT_EQ(ini(other).ReadString("Current", "ConfirmProjectDocs", "-"), "0");
    EXPECT_FALSE(exists(perUser()));
}

TEST_F(SettingsTest, NothingIsWrittenBeforeTheSettingsWereLoadedOrWithTheCloseOption)
{
    // Never past the command line: neither SaveSettings nor Close writes.
    OptionsMaster& m = make();
    m.ParseCommandlineArgs();
    EXPECT_EQ(m.SaveSettings(), 0);
    EXPECT_EQ(m.GetState(), hlCommandLineParsed);
    m.Close();
    EXPECT_FALSE(exists(perUser()));

    // The close option: loaded, but nothing saved, by either road.
    OptionsMaster& c = make({"-close"});
    c.LoadSettings();
    EXPECT_EQ(c.SaveSettings(), 0);
    EXPECT_EQ(c.GetState(), hlSettingsSaved);
    c.Close();
    EXPECT_FALSE(exists(perUser()));

    // Saving once moves to state 7, so closing does not write again.
    OptionsMaster& s = make();
    s.LoadSettings();
    ASSERT_EQ(s.SaveSettings(), 1);
    ::unlink(perUser().c_str());
    s.Close();
    EXPECT_FALSE(exists(perUser()));
}

TEST_F(SettingsTest, AnUnwritableFileThrowsAndCloseReportsIt)
{
    const struct {
        std::string target;
        const char* why;
    } rows[] = {
        {home->file("plain/settings.qrxs"), "a folder under a file"},
        {home->file("folder.qrxs"), "a folder where the file should be"},
    };
    home->write("plain", "x");
    ::mkdir(home->file("folder.qrxs").c_str(), 0700);
    for (const auto& row : rows) {
        OptionsMaster& m = make({"-settings", row.target});
        m.LoadSettings();
        sink.take();
        try {
            m.SaveSettings();
            ADD_FAILURE() << row.why << ": no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Error writing settings file.") << row.why;
        }
        EXPECT_EQ(sink.take(), std::vector<std::string>{}) << row.why;
    }
    EXPECT_EQ(read(home->file("plain")), "x");

    // The shut-down's save reports the failure and the close goes on.
    OptionsMaster& m = make({"-settings", home->file("folder.qrxs")});
    m.LoadSettings();
    sink.take();
    m.Close();
    const std::vector<std::string> shown = sink.take();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "2 Error writing settings file.");
    EXPECT_EQ(m.GetState(), hlClosed);
}

struct LimitedSave {
    OptionsMaster* master;
};

// Past the file-size limit the write fails with EFBIG instead of ending the process.
int saveUnderFileSizeLimit(void* context)
{
    OptionsMaster& m = *static_cast<LimitedSave*>(context)->master;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    try {
        m.SaveSettings();
    } catch (const Exception& e) {
        return std::string(e.what()) == "Error writing settings file." ? 0 : 3;
    }
    return 4;
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldFile)
{
    const std::string old = "[Current]\nConfirmProjectDocs=0\n\n[Foreign]\nk=v\n\n";
    ::mkdir(home->file(".Zorvan").c_str(), 0700);
    home->write(".Zorvan/XQV.1 Celvix.qrxs", old);
    SettingsListener big;
    big.bulk = 2000;
    OptionsMaster& m = make();
    TQZMaster::AddListener(&big);
    m.LoadSettings();
    // The child takes no lock that the MIDI threads might hold at the fork.
    MidiManager::instance()->persistent = 0;
    TMidiAliasManager::instance()->persistent = 0;
    LimitedSave context{&m};
    EXPECT_EQ(TestSupport::runInChild(saveUnderFileSizeLimit, &context), 0);
    EXPECT_EQ(read(perUser()), old);
    // No temporary file is left beside it either.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(home->file(".Zorvan").c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    names.erase(std::remove(names.begin(), names.end(), std::string("..")), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"XQV.1 Celvix.qrxs"});
}

TEST_F(SettingsTest, AnExceptionWhileLoadingIsShownAndReturnsZero)
{
    SettingsListener failing;
    failing.throwOnLoad = true;
    OptionsMaster& m = make();
    TQZMaster::AddListener(&failing);
    m.ParseCommandlineArgs();
    sink.take();
    EXPECT_EQ(m.LoadSettings(), 0);
    EXPECT_EQ(sink.take(), std::vector<std::string>{"2 settings unusable"});
    EXPECT_EQ(m.GetState(), hlSettingsLoaded);
}

TEST_F(SettingsTest, ImportAndExportUseAnotherFileAndChangeNoNames)
{
    OptionsMaster& m = make();
    m.LoadSettings();
    const std::string in = home->file("import.qrxs");
    const std::string missing = home->file("missing.qrxs");
    const std::string out = home->file("export.qrxs");
    write(in, "[Current]\nConfirmProjectDocs=0\n");
    sink.take();

    m.ImportSettings(BString(missing.c_str()));
    EXPECT_EQ(sink.take(), std::vector<std::string>{"2 Error loading settings from file: " + missing + "."});
    EXPECT_EQ(m.GetConfirmProjectDocs(), 1);

    m.ImportSettings(BString(in.c_str()));
    EXPECT_EQ(sink.take(), std::vector<std::string>{"0 Settings loaded successfully from " + in + "."});
    EXPECT_EQ(m.GetConfirmProjectDocs(), 0);

    write(out, "[Foreign]\nk=v\n");
    m.ExportSettings(BString(out.c_str()));
    EXPECT_EQ(sink.take(), std::vector<std::string>{"0 Settings saved successfully to " + out + "."});
    EXPECT_EQ(ini(out).ReadString("Current", "ConfirmProjectDocs", "-"), "0");
    EXPECT_EQ(ini(out).ReadString("Foreign", "k", "-"), "v");

    ::mkdir(home->file("folder.qrxs").c_str(), 0700);
    m.ExportSettings(BString(home->file("folder.qrxs").c_str()));
    EXPECT_EQ(sink.take(), std::vector<std::string>{"2 Error saving settings to file: " +
                                                    home->file("folder.qrxs") + "."});

    EXPECT_EQ(m.settingsFile(), perUser());
    EXPECT_EQ(m.GetState(), hlSettingsLoaded);
    EXPECT_FALSE(exists(perUser()));
}

} // namespace
} // namespace Tr
