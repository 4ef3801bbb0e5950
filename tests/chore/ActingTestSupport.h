#pragma once

#include "meta/MetaStreamTestSupport.h"
#include "support/HandleTableSupport.h"

#include "GameEngine/chore/ActingDefaults.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace actingtest {

using namespace metatest;

// The meta core, a handle table, a console that keeps its lines, and preferences that tests may fill.
class ActingTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        TypeDescriptionOf<PropertySet>();
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &ActingTest::OnLine));
        mpPreviousConsole = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
        mPreviousPreferences = EnginePreferences();
        EnginePreferences().Clear();
        ActingDefaults::Reset();
    }
    void TearDown() override {
        EnginePreferences() = mPreviousPreferences;
        mPreviousPreferences.Clear();
        ActingDefaults::Reset();
        ConsoleBase::SetInstance(mpPreviousConsole);
        DeleteHeldObjects();
        testsupport::DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // Preferences held by a named record, published as the engine's.
    PropertySet& UsePreferences() {
        auto* set = EngineNew<PropertySet>();
        EnginePreferences() = Hold<PropertySet>(set, "prefs.prop");
        return *set;
    }

    template <class T>
    static Handle<T> Hold(T* object, const char* name) {
        return Handle<T>(HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name)));
    }

    int CountLines(const std::string& text) const {
        return int(std::count_if(mLines.begin(), mLines.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // Reads an object and answers the result; the stream's runtime flags go to `flags`.
    static int32_t ReadWithFlags(const Bytes& file, void* object, MetaClassDescription* type, uint32_t& flags) {
        MetaStream stream;
        if (!stream.Open(StreamOf(file), eMetaStream_Read, nullptr)) return -1;
        const int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
        flags = stream.mRuntimeFlags;
        return result;
    }

    // Acting objects own property sets with records of their own, so they are deleted outside a walk of the
    // table: collected first, then taken from their records, then deleted.
    static void DeleteHeldObjects() {
        std::vector<std::pair<void*, MetaClassDescription*>> held;
        HandleObjectInfoTable::VisitAll(
            [](HandleObjectInfo* record, void* list) {
                if (void* object = record->GetObject()) {
                    if (record->GetTypeDescription() != TypeDescriptionOf<PropertySet>()) {
                        static_cast<std::vector<std::pair<void*, MetaClassDescription*>>*>(list)->emplace_back(
                            object, record->GetTypeDescription());
                        record->mpObject.store(nullptr);
                    }
                }
                return int32_t(HandleObjectInfoTable::eVisitContinue);
            },
            &held);
        for (auto& [object, type] : held) type->Delete(object);
    }

    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.emplace_back(line.Text()); }

    ConsoleBase mConsole;
    ConsoleBase* mpPreviousConsole = nullptr;
    Handle<PropertySet> mPreviousPreferences;
    std::vector<std::string> mLines;
};

} // namespace actingtest
