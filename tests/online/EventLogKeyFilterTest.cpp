/*
 * Checks which keys and frames an event log filter lets through. A key passes if it is not
 * excluded and the include set is either empty or holds it, so exclusion wins when a key is in
 * both. A frame passes as soon as one of its keys does. The tables build a filter with MakeFilter,
 * and for frames a Frame from a list of keys, and compare the verdict.
 */
#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/EventLogKeyFilter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace eventfiltertest {

// A frame holding one value under each of these keys.
class Frame {
public:
    // Whole numbers under one key are appended even when equal, so {"A", "A"} gives one entry with
    // two values, and {} gives a frame without entries.
    Frame(std::initializer_list<const char*> keys) {
        for (const char* key : keys) mFrame.Get().AddValue(Symbol(key), EventValue::OfInt64(1, 10), eEventValue_Add);
    }
    // The reference is good for as long as this Frame lives.
    const EventLoggerEvent& Get() const { return mFrame.Get(); }

private:
    KeptEventFrame mFrame;
};

EventLogKeyFilter MakeFilter(std::initializer_list<const char*> include, std::initializer_list<const char*> exclude) {
    EventLogKeyFilter filter;
    for (const char* key : include) filter.Include(Symbol(key));
    for (const char* key : exclude) filter.Exclude(Symbol(key));
    return filter;
}

TEST(EventLogKeyFilter, KeysPassUnlessExcludedOrLeftOutOfANonEmptyIncludeSet) {
    const struct Case {
        std::initializer_list<const char*> include;
        std::initializer_list<const char*> exclude;
        const char* key;
        bool passes;
    } cases[] = {
        {{}, {}, "A", true},
        {{"A"}, {}, "A", true},
        {{"A"}, {}, "B", false},
        {{}, {"A"}, "A", false},
        {{}, {"A"}, "B", true},
        {{"A"}, {"A"}, "A", false}, // in both sets: excluded
        {{"A", "B"}, {"B"}, "B", false},
        {{"Scene"}, {}, "scene", true}, // keys are Symbols: letter case does not count
    };
    // For include {"A", "B"} and exclude {"B"}, key "B" is listed as wanted and still fails.
    for (const Case& c : cases) {
        const EventLogKeyFilter filter = MakeFilter(c.include, c.exclude);
        EXPECT_EQ(filter.PassesKey(Symbol(c.key)), c.passes)
            << c.key << " include " << c.include.size() << " exclude " << c.exclude.size();
    }
}

TEST(EventLogKeyFilter, AFramePassesWhenAnyOfItsKeysPasses) {
    const struct Case {
        std::initializer_list<const char*> include;
        std::initializer_list<const char*> exclude;
        std::initializer_list<const char*> keys;
        bool passes;
    } cases[] = {
        {{}, {}, {"A"}, true},
        {{}, {}, {}, false}, // a frame without values
        {{"A"}, {}, {"B", "A"}, true},
        {{"A"}, {}, {"B", "C"}, false},
        {{}, {"A"}, {"A"}, false},
        {{}, {"A"}, {"A", "B"}, true},
        {{"A"}, {"A"}, {"A", "A"}, false},
        {{"A", "C"}, {"A"}, {"A", "B", "C"}, true}, // the walk goes on past excluded and unlisted keys
    };
    for (const Case& c : cases) {
        const EventLogKeyFilter filter = MakeFilter(c.include, c.exclude);
        const Frame frame(c.keys);
        EXPECT_EQ(filter.PassesAnyKey(frame.Get()), c.passes)
            << c.keys.size() << " keys, include " << c.include.size() << " exclude " << c.exclude.size();
    }
}

TEST(EventLogKeyFilter, IncludingAKeyTwiceKeepsOneEntry) {
    EventLogKeyFilter filter;
    filter.Include(Symbol("A"));
    // "A" and "a" make the same Symbol, so this second call must find the first entry and add
    // nothing.
    filter.Include(Symbol("a"));
    filter.Exclude(Symbol("B"));
    filter.Exclude(Symbol("B"));
    EXPECT_EQ(filter.mIncludeKeys.size(), 1u);
    EXPECT_EQ(filter.mExcludeKeys.size(), 1u);
}

} // namespace eventfiltertest
