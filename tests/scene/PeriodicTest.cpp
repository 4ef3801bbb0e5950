/*
 * Checks the order in which a pass reaches live Periodic objects, newest first, and what a pass
 * does when objects are destroyed or made from inside it. Each object adds its name to one shared
 * list, so a test clears the list, runs a pass and compares the whole sequence. An object's
 * optional action runs inside its update, which lets a test change the set of objects midway.
 */
#include "GameEngine/scene/Periodic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gUpdates;

struct Named : Periodic {
    explicit Named(std::string name) : mName(std::move(name)) {}
    void Update() override {
        // Recorded before the action runs, so an object that destroys itself still shows in that
        // pass.
        gUpdates.push_back(mName);
        // A copy: the action may destroy this object, and with it mAction.
        if (std::function<void()> action = mAction) action();
    }
    std::string mName;
    std::function<void()> mAction;
};

} // namespace

TEST(Periodic, TheNewestObjectIsUpdatedFirstWhileTheyLive) {
    gUpdates.clear();
    // Counts are compared with this start value, so other live Periodic objects do not matter.
    const int32_t before = Periodic::GetCount();
    auto a = std::make_unique<Named>("a");
    auto b = std::make_unique<Named>("b");
    auto c = std::make_unique<Named>("c");
    EXPECT_EQ(Periodic::GetCount(), before + 3);
    Periodic::UpdateAll();
    EXPECT_EQ(gUpdates, (std::vector<std::string>{"c", "b", "a"}));
    b.reset();
    gUpdates.clear();
    Periodic::UpdateAll();
    EXPECT_EQ(gUpdates, (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(Periodic::GetCount(), before + 2);
}

TEST(Periodic, AnUpdateMayDestroyAndMakeObjects) {
    struct Case {
        const char* what;
        // b acts second: destroying a drops it from this pass, while c has already run and is
        // missed only in the next.
        std::vector<std::string> firstPass;
        std::vector<std::string> secondPass;
    } cases[] = {
        {"destroys itself", {"c", "b", "a"}, {"c", "a"}},
        {"destroys the next one", {"c", "b"}, {"c", "b"}},
        {"destroys the one before", {"c", "b", "a"}, {"b", "a"}},
        {"makes one", {"c", "b", "a"}, {"new", "c", "b", "a"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Named> a = std::make_unique<Named>("a");
        std::unique_ptr<Named> b = std::make_unique<Named>("b");
        std::unique_ptr<Named> c3 = std::make_unique<Named>("c");
        std::unique_ptr<Named> made;
        const std::string what = c.what;
        b->mAction = [&] {
            if (what == "destroys itself") b.reset();
            else if (what == "destroys the next one") a.reset();
            else if (what == "destroys the one before") c3.reset();
            else if (what == "makes one" && !made) made = std::make_unique<Named>("new");
        };
        gUpdates.clear();
        Periodic::UpdateAll();
        EXPECT_EQ(gUpdates, c.firstPass) << c.what;
        // b is null here in the case where it destroyed itself.
        if (b) b->mAction = nullptr;
        gUpdates.clear();
        Periodic::UpdateAll();
        EXPECT_EQ(gUpdates, c.secondPass) << c.what;
    }
}

TEST(Periodic, AnObjectMadeDuringAPassWaitsForTheNextAndThenRunsBeforeItsMaker) {
    std::unique_ptr<Named> first = std::make_unique<Named>("first");
    std::unique_ptr<Named> second;
    first->mAction = [&] {
        // Without the guard the second pass would replace the object under test.
        if (!second) second = std::make_unique<Named>("second");
    };
    gUpdates.clear();
    Periodic::UpdateAll();
    EXPECT_EQ(gUpdates, (std::vector<std::string>{"first"}));
    gUpdates.clear();
    Periodic::UpdateAll();
    EXPECT_EQ(gUpdates, (std::vector<std::string>{"second", "first"}));
}
