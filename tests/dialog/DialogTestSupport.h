/*
 * Builds the surroundings a dialog test runs in and takes them down in dependency order. The
 * handle table comes first, because preferences, database and chores are registered in it and then
 * found by name. Preferences and database are made on first use, so a test that never asks for
 * them runs without them. The tree builders work in one resource, whose lines carry language ids,
 * and Text fills the database entries those ids refer to. The console recorder stands apart: it
 * replaces the current console while it lives and keeps the lines.
 */
#pragma once

// Shared by the older dialog tests: a resource with a handle table, preferences, a current language
// database with chosen lines, and small tree builders.

#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dialogtest {

using namespace metatest;
using namespace testsupport;

class DialogTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        mResource.mName = "talk.dlg";
    }
    void TearDown() override {
        // The dialog elements go first, since they hold handles, such as textures, that need the
        // handle table.
        mResource.Clear();
        // Running items leave their state sets behind; they go key by key before the handle table.
        DialogManager::ClearRuntimeState();
        LanguageDatabase::ReleaseCurrent();
        LanguageDatabase::RestoreLocale();
        EnginePreferences().Clear();
        // The fixture does not delete the preferences, database or chores itself. They are left to
        // this call, after the current-database and preference handles have been dropped.
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // Later calls return the same set, so values set by a test add up until TearDown.
    PropertySet& Preferences() {
        if (!mpPreferences) {
            mpPreferences = new PropertySet();
            HandleObjectInfoTable::CreateForObject(mpPreferences, TypeDescriptionOf<PropertySet>(), true,
                                                   Symbol("prefs.prop"));
            EnginePreferences() = Handle<PropertySet>(Symbol("prefs.prop"));
        }
        return *mpPreferences;
    }

    // The current game language database, made on first use.
    LanguageDatabase& Database() {
        if (!mpDatabase) {
            mpDatabase = EngineNew<LanguageDatabase>();
            HandleObjectInfoTable::CreateForObject(mpDatabase, TypeDescriptionOf<LanguageDatabase>(), true,
                                                   Symbol("english.langdb"));
            LanguageDatabase::SetCurrent(String("english.langdb"));
        }
        return *mpDatabase;
    }

    LanguageResource& Text(int32_t id, const char* prefix, const char* text, bool shared = false) {
        // A second call with the same id rewrites the same entry, including its shared flag, which
        // falls back to false when omitted.
        LanguageResource& line = Database().mLanguageResources[id];
        line.mId = id;
        line.mPrefix = prefix;
        line.mText = text;
        line.mShared = shared;
        return line;
    }

    // A loaded chore under the name.
    Handle<Chore> LoadedChore(const char* name) {
        Chore* chore = EngineNew<Chore>();
        HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), true, Symbol(name));
        return Handle<Chore>(name);
    }

    DialogDialog* NewDialog() {
        DialogDialog* dialog = nullptr;
        // The pointer stays null if no dialog is made, so tests can check for that.
        mResource.CreateDialog(&dialog);
        return dialog;
    }

    // An exchange whose lines show the texts of the given language ids.
    DialogExchange* ExchangeWithLines(DialogItem& item, std::initializer_list<int32_t> textIDs) {
        DialogExchange* exchange = item.AddNewExchange();
        // Only the id is stored, so the database need not hold it. An empty list gives an exchange
        // without lines.
        for (int32_t id : textIDs) exchange->AddNewLine()->mLangResProxy.mLangID = id;
        return exchange;
    }

    PropertySet* mpPreferences = nullptr;
    LanguageDatabase* mpDatabase = nullptr;
    DialogResource mResource;
};

// Records what the console is told while it lives.
class ConsoleRecorder {
public:
    ConsoleRecorder() {
        mConsole.mbEchoToStderr = false;
        // The listener is bound to this object's address, which is why copying is deleted below: a
        // copy's console would still report to the original.
        mConsole.mListeners.Add(NewMethod(this, &ConsoleRecorder::OnLine));
        mpPrevious = ConsoleBase::Instance();
        ConsoleBase::SetInstance(&mConsole);
    }
    // Nested recorders must end in reverse order, or a console that is already gone could be put
    // back.
    ~ConsoleRecorder() { ConsoleBase::SetInstance(mpPrevious); }
    ConsoleRecorder(const ConsoleRecorder&) = delete;
    ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;
    // Counts lines, not occurrences: a line containing the text twice adds one.
    int32_t Count(const std::string& part) const {
        int32_t count = 0;
        for (const std::string& line : mLines)
            if (line.find(part) != std::string::npos) ++count;
        return count;
    }
    const std::vector<std::string>& Lines() const { return mLines; }

private:
    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.push_back(line.Text()); }
    ConsoleBase mConsole;
    ConsoleBase* mpPrevious = nullptr;
    std::vector<std::string> mLines;
};

} // namespace dialogtest
