#include "foundation/system/autodelete.h"
#include "foundation/containers/refcounted.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Tr {
namespace {

// Each destruction is recorded with the shutting-down flag as the destructor saw it.
std::vector<std::string> g_deleted;

class Probe : public AutoDelete {
public:
    explicit Probe(std::string name, std::function<void()> onDelete = {})
        : name_(std::move(name)), onDelete_(std::move(onDelete)) {
        // Some singletons register once more at the end of their constructor.
        ZorvanSystem::AddAutoDelete(this);
    }
    ~Probe() override {
        g_deleted.push_back(name_ + (ZorvanSystem::isShuttingDown() ? "*" : ""));
        if (onDelete_) {
            onDelete_();
        }
    }

private:
    std::string name_;
    std::function<void()> onDelete_;
};

class ShutdownRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        ZorvanSystem::shutdown();
        g_deleted.clear();
    }
};

TEST_F(ShutdownRegistry, DeletesInRegistrationOrderOnceEachAndClearsTheFlagAtTheEnd) {
    new Probe("a");
    new Probe("b");
    new Probe("c");
    EXPECT_EQ(ZorvanSystem::hasAutoDeletes(), 1);
    EXPECT_EQ(ZorvanSystem::isShuttingDown(), 0);
    ZorvanSystem::shutdown();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"a*", "b*", "c*"}));
    EXPECT_EQ(ZorvanSystem::isShuttingDown(), 0);
    EXPECT_EQ(ZorvanSystem::hasAutoDeletes(), 0);
    ZorvanSystem::shutdown();  // no registry: nothing happens
    EXPECT_EQ(g_deleted.size(), 3u);
}

TEST_F(ShutdownRegistry, AnObjectDeletedEarlyIsSkippedAndKeepsItsEmptySlot) {
    new Probe("a");
    Probe* b = new Probe("b");
    new Probe("c");
    delete b;
    ZorvanSystem::AddAutoDelete(new Probe("d"));
    ZorvanSystem::shutdown();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"b", "a*", "c*", "d*"}));

    Probe* alone = new Probe("alone");
    delete alone;
    EXPECT_EQ(ZorvanSystem::hasAutoDeletes(), 1) << "an empty slot still counts";
}

TEST_F(ShutdownRegistry, ADestructorThatDeletesALaterObjectLeavesItDeletedOnce) {
    Probe* later = nullptr;
    new Probe("first", [&] { delete later; });
    new Probe("middle");
    later = new Probe("later");
    ZorvanSystem::shutdown();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"first*", "later*", "middle*"}));
}

TEST_F(ShutdownRegistry, RegistrationAndRemovalAreRefusedDuringShutdown) {
    Probe* madeDuringShutdown = nullptr;
    Probe* kept = nullptr;
    int removeResult = -1;
    new Probe("maker", [&] {
        madeDuringShutdown = new Probe("late");
        removeResult = ZorvanSystem::RemoveAutoDelete(kept);
    });
    kept = new Probe("kept");
    ZorvanSystem::shutdown();
    EXPECT_EQ(removeResult, 0);
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"maker*", "kept*"}));
    EXPECT_EQ(ZorvanSystem::hasAutoDeletes(), 0) << "the late object was not registered";
    delete madeDuringShutdown;
    EXPECT_EQ(g_deleted.back(), "late");
}

TEST_F(ShutdownRegistry, ARemovedObjectIsNotDeletedByShutdown) {
    Probe* master = new Probe("master");
    new Probe("other");
    EXPECT_EQ(ZorvanSystem::RemoveAutoDelete(master), 1);
    EXPECT_EQ(ZorvanSystem::RemoveAutoDelete(master), 0);
    ZorvanSystem::shutdown();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"other*"}));
    delete master;
}

// Registers itself only at the end of its constructor; `whileMade` runs before that.
class LateProbe : public AutoDelete {
public:
    LateProbe(std::string name, const std::function<void()>& whileMade)
        : AutoDelete(RegisterLater{}), name_(std::move(name)) {
        whileMade();
        ZorvanSystem::AddAutoDelete(this);
    }
    ~LateProbe() override {
        g_deleted.push_back(name_ + (ZorvanSystem::isShuttingDown() ? "*" : ""));
    }

private:
    std::string name_;
};

TEST_F(ShutdownRegistry, AnObjectThatRegistersLateIsNotDeletedHalfMade) {
    new Probe("a");
    new LateProbe("late", [] {
        // A shutdown that comes while the object is being made (from another thread, say).
        ZorvanSystem::shutdown();
    });
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"a*"}));
    new Probe("b");
    ZorvanSystem::shutdown();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"a*", "late*", "b*"}));
}

class Counted : public RefCounted {
public:
    explicit Counted(int& deletions) : deletions_(deletions) {}
    ~Counted() override { ++deletions_; }

private:
    int& deletions_;
};

TEST(RefCounted, TheLastReleaseDeletes) {
    struct Row {
        int addRefs;
    };
    const Row rows[] = {{0}, {1}, {3}};
    for (const Row& row : rows) {
        int deletions = 0;
        const Counted* c = new Counted(deletions);
        for (int i = 0; i < row.addRefs; ++i) {
            c->addRef();
        }
        for (int i = 0; i < row.addRefs; ++i) {
            c->release();
            EXPECT_EQ(deletions, 0) << "addRefs " << row.addRefs << " release " << i;
        }
        c->release();
        EXPECT_EQ(deletions, 1) << "addRefs " << row.addRefs;
    }
}

}  // namespace
}  // namespace Tr
