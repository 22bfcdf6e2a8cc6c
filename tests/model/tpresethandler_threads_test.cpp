#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttransmsg.h"
#include "tests/model/projectfile_example.h"
#include "tests/model/projecttestsupport.h"

namespace Tr {
namespace {

void LoadText(TPresetHandler& project, const char* text, int keep) {
    TMemIniFile ini;
    TStringList lines{BString(text)};
    ini.ParseStrings(lines);
    project.LoadFromIni(ini, BString("stress.qrxs"), nullptr, keep, 0);
}

const char* const kBroken =
    "[Preset.0]\nName=Half\nDefaultOutPorts=MIDA0002FFFFx\nName0=a\nIncoming0=TsT11a\n\n"
    "[Project]\nVersion=2\n\n";

// Four threads walk the presets under the project lock for reading, as the engine's matching
// passes do, while the main thread loads, closes, inserts and deletes.
TEST(ProjectThreads, ReadersWalkWhileTheMainThreadEdits) {
    TGlobalTranslateParams params;
    TPresetHandler project(&params, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> walks{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            long seen = 0;
            while (!stop.load()) {
                BRWLockGuard read(project.GetProjectLock(), 0);
                for (int i = 0; i < project.GetCount(); ++i) {
                    TTransList* p = project.GetPresetUnsafe(i);
                    seen += p->GetDefaultOutPorts().count + p->IsActive();
                    for (int j = 0; j < p->GetCount(); ++j) {
                        TTransMsg* t = p->GetTranslatorUnsafe(j);
                        seen += t->GetTransInType() + t->GetInExportString().length();
                    }
                }
                if (r == 3)
                    seen += project.getInActionTypeUsage(ttMidi);
                ++walks;
            }
            EXPECT_GE(seen, 0);
        });
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    int round = 0;
    while (std::chrono::steady_clock::now() < end) {
        LoadText(project, test::kExampleProject, round % 3 == 0);
        project.AddPreset(BString("extra"));
        project.GetPreset(0)->Add(test::NewTranslator("added", ttMidi));
        project.InsertPreset(0, BString("first"));
        project.DelPreset(1);
        project.MovePreset(0, project.GetCount() - 1, 1);
        project.GetPreset(0)->Delete(0, 1);
        if (round % 5 == 0) {
            EXPECT_THROW(LoadText(project, kBroken, 1), Exception);
            EXPECT_EQ(-1, project.FindPreset(BString("Half")));
        }
        if (round % 7 == 0)
            project.Close();
        ++round;
    }
    stop.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_GT(walks.load(), 0);
    EXPECT_GT(round, 0);
    EXPECT_EQ(0, project.GetProjectLock().getWriterCount());
    EXPECT_EQ(0, project.GetProjectLock().getReaderCount());
    EXPECT_EQ(0, project.GetUpdateCount());
    EXPECT_EQ(0, project.IsLoading());
}

// A preset switcher on another thread (the dispatcher's preset-change actions) while the main
// thread starts and closes the project.
TEST(ProjectThreads, SwitchingWhileStartingAndClosing) {
    TGlobalTranslateParams params;
    TPresetHandler project(&params, nullptr);
    LoadText(project, test::kExampleProject, 0);
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        int n = 0;
        while (!stop.load()) {
            BRWLockGuard read(project.GetProjectLock(), 0);
            const int kind = n++ % 8;
            project.DoPresetActiveChange(nullptr, static_cast<TPresetChangeType>(kind),
                                         BString("Main"), n % 3);
        }
    });
    for (int i = 0; i < 200; ++i) {
        project.StartProject();
        if (i % 10 == 0) {
            LoadText(project, test::kExampleProject, 0);
        }
    }
    stop.store(true);
    switcher.join();
    EXPECT_EQ(0, project.GetProjectLock().getWriterCount());
}

}  // namespace
}  // namespace Tr
