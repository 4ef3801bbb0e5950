#pragma once

// Shared by the property-set tests: start-up registration and the handle table around each test, a console
// recorder, named sets, and helpers over memory streams.

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace propstest {

using namespace testsupport;

// Collects the console lines written while it is installed.
class ConsoleRecorder {
public:
    explicit ConsoleRecorder(const char* channel = "PropertySet") : mChannel(channel) {
        mPrevious = ConsoleBase::Instance();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &ConsoleRecorder::OnLine));
        ConsoleBase::SetInstance(&mConsole);
    }
    ~ConsoleRecorder() { ConsoleBase::SetInstance(mPrevious); }
    ConsoleRecorder(const ConsoleRecorder&) = delete;
    ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;

    void OnLine(const ConsoleLineBuffer::Line& line) {
        if (line.mChannel && mChannel == line.mChannel) mLines.push_back(line.Text());
    }
    // Lines on the channel.
    const std::vector<std::string>& Lines() const { return mLines; }
    bool Contains(const char* text) const {
        for (const std::string& line : mLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void Clear() { mLines.clear(); }

private:
    std::string mChannel;
    ConsoleBase mConsole;
    ConsoleBase* mPrevious = nullptr;
    std::vector<std::string> mLines;
};

// What engine start-up provides to property sets: the meta registration and the handle table. Sets made
// by a test are deleted before the table goes.
class PropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::InstallMetaCore();
        EngineCounters::Reset();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        PropertySet::SetCallbacksForUnchangedKeySets(false);
    }
    void TearDown() override {
        while (!mSets.empty()) DeleteSet(mSets.back());
        PropertySet::FlushPendingCallbacks();
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
        testsupport::UninstallMetaCore();
    }

    // A set owned by the test, with a generated record so that other sets can name it.
    PropertySet* NewSet() {
        PropertySet* set = new PropertySet();
        mSets.push_back(set);
        return set;
    }
    // A set owned by the test under a resource name of its own (an in-memory record that is kept).
    PropertySet* NewNamedSet(const char* name) {
        PropertySet* set = NewSet();
        HandleObjectInfoTable::CreateForObject(set, TypeDescriptionOf<PropertySet>(), true, Symbol(name));
        return set;
    }
    // Deletes a set made by NewSet before the end of the test.
    void DeleteSet(PropertySet* set) {
        for (auto it = mSets.begin(); it != mSets.end(); ++it)
            if (*it == set) {
                mSets.erase(it);
                break;
            }
        HandleObjectInfo* record = set->GetHandleObjectInfo();
        if (record && !set->HasFlags(PropertySet::eGeneratedRecord) && record->GetObject() == set)
            record->mpObject.store(nullptr);
        delete set;
    }
    // Takes ownership of a set made elsewhere (read from a stream).
    PropertySet* Own(PropertySet* set) {
        if (set) mSets.push_back(set);
        return set;
    }

    static Handle<PropertySet> H(PropertySet* set) { return set->GetHandleToSelf(); }

    std::vector<PropertySet*> mSets;
};

inline Ptr<DataStream> StreamOf(const Bytes& bytes, const char* name = "propstest.prop") {
    return MemoryStreamOf(bytes, name);
}

inline Ptr<DataStream> StreamOf(const std::string& text) {
    return StreamOf(Bytes(text.begin(), text.end()), "propstest.json");
}

} // namespace propstest
