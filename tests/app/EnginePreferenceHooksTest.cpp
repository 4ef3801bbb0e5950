// The language and dialog preferences reach the dialog code through the hooks engine start-up installs:
// each preference is changed during a headless run and its effect read in the same pass.

#include "app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"

#include <string>

using enginetest::EngineRunTest;

namespace {

struct Observed {
    std::string mLangDBBefore;
    std::string mLangDBAfter;
    bool mbDlg20Before = false;
    bool mbDlg20After = false;
    bool mbDebuggingAfter = false;
    bool mbDebuggingOffAgain = true;
    bool mbPresentationParentSet = false;
    int mPresentationParents = 0;
    bool mbPresentationKeptOnAnInteger = false;
};

std::string NameOf(const HandleBase& handle) {
    const char* name = handle.GetObjectName().FindName();
    return name ? name : "";
}

// On the first pass of the application loop: a loaded tree with external databases, then each preference.
struct ChangePreferences : IdleHandler {
    ChangePreferences() { Application::AddIdleHandler(this); }
    ~ChangePreferences() override { Application::RemoveIdleHandler(this); }
    void OnIdle() override {
        if (mbDone) return;
        mbDone = true;
        PropertySet* preferences = GameEngine::GetPreferences()->GetObject();
        if (!preferences) return;

        Dlg tree;
        tree.mName = "intro.dlog";
        tree.mFlags.Set(Dlg::kUseExternalLangDB);
        tree.RefreshLangDBHandle("English");
        mObserved.mLangDBBefore = NameOf(tree.mhLangDB);
        // A language is taken only when a resource set of its name exists (shutdown deletes every set).
        (new ResourcePatchSet())->SetName(Symbol("French"));
        preferences->SetKeyValue<String>(Symbol("Game Language"), String("French"), true);
        PropertySet::FlushPendingCallbacks();
        mObserved.mLangDBAfter = NameOf(tree.mhLangDB);

        mObserved.mbDlg20Before = IsDlg20SystemEnabled();
        preferences->SetKeyValue<bool>(Symbol(kDlgPrefEnable20System), true, true);
        PropertySet::FlushPendingCallbacks();
        mObserved.mbDlg20After = IsDlg20SystemEnabled();

        preferences->SetKeyValue<bool>(Symbol(kDlgPrefDebuggingMode), true, true);
        PropertySet::FlushPendingCallbacks();
        mObserved.mbDebuggingAfter = GetDlgDebuggingMode();
        preferences->SetKeyValue<bool>(Symbol(kDlgPrefDebuggingMode), false, true);
        PropertySet::FlushPendingCallbacks();
        mObserved.mbDebuggingOffAgain = GetDlgDebuggingMode();

        // The presentation set, and a set of the game's own that the preference names.
        HandleObjectInfoTable::CreateForObject(new PropertySet(), TypeDescriptionOf<PropertySet>(), true,
                                               Symbol(kDlgChoicePresentationFile));
        const Handle<PropertySet> look(HandleObjectInfoTable::CreateForObject(
            new PropertySet(), TypeDescriptionOf<PropertySet>(), true, Symbol("choice_look.prop")));
        preferences->SetKeyValue<Handle<PropertySet>>(Symbol(kDlgPrefChoicePresentationProps), look, true);
        PropertySet::FlushPendingCallbacks();
        PropertySet* presentation = GetDlgChoicePresentationProps().GetObject();
        if (!presentation) return;
        mObserved.mbPresentationParentSet = presentation->HasParent(look, false);
        mObserved.mPresentationParents = int(presentation->GetParentList().size());
        // A value of another type is no presentation set: the parent stays.
        preferences->SetKeyValue<int32_t>(Symbol(kDlgPrefChoicePresentationProps), 3, true);
        PropertySet::FlushPendingCallbacks();
        mObserved.mbPresentationKeptOnAnInteger = presentation->HasParent(look, false);
    }
    bool mbDone = false;
    Observed mObserved;
};

TEST_F(EngineRunTest, LanguageAndDialogPreferencesReachTheDialogCode) {
    ForgetDlgSystemVersion();
    SetDlgSystemVersionOverride(1);
    ChangePreferences change;
    ASSERT_EQ(RunEngine(2), 0);
    ASSERT_TRUE(change.mbDone);
    const Observed& seen = change.mObserved;
    EXPECT_EQ(seen.mLangDBBefore, "intro_english.landb");
    EXPECT_EQ(seen.mLangDBAfter, "intro_french.landb") << "\"Game Language\" re-points the loaded tree's database";
    EXPECT_FALSE(seen.mbDlg20Before);
    EXPECT_TRUE(seen.mbDlg20After) << "\"Enable Dialog System 2.0\" switches the system on";
    EXPECT_TRUE(seen.mbDebuggingAfter);
    EXPECT_FALSE(seen.mbDebuggingOffAgain);
    EXPECT_TRUE(seen.mbPresentationParentSet) << "\"Choice Presentation Properties\" becomes the presentation's parent";
    EXPECT_EQ(seen.mPresentationParents, 1);
    EXPECT_TRUE(seen.mbPresentationKeptOnAnInteger);
    SetDlgSystemVersionOverride(0);
    ForgetDlgSystemVersion();
}

// On the first pass: the preferences saved through their record's handle, as any resource is saved.
struct SavePreferencesRecord : IdleHandler {
    SavePreferencesRecord() { Application::AddIdleHandler(this); }
    ~SavePreferencesRecord() override { Application::RemoveIdleHandler(this); }
    void OnIdle() override {
        if (mbDone) return;
        mbDone = true;
        PropertySet* preferences = GameEngine::GetPreferences()->GetObject();
        HandleObjectInfo* record = GameEngine::GetPreferences()->GetHandleObjectInfo();
        if (!preferences || !record) return;
        preferences->SetKeyValue<int32_t>(Symbol("Saved Through The Record"), 7, true);
        preferences->SetKeyValue<String>(Symbol("SQL Password"), String("hunter2"), true);
        mbSaved = record->Save();
        GameEngine::WaitForPendingSaves();
        preferences->RemoveKey(Symbol("SQL Password"));
        const Ptr<ResourceConcreteLocation> location =
            ResourceLogicalLocation::LocateConcrete(Symbol("prefs.prop"));
        const Ptr<DataStream> stream =
            location ? location->OpenResource(Symbol("prefs.prop"), eResourceAccess_Read, 0) : Ptr<DataStream>();
        PropertySet* written = stream ? PropertySet::ReadFromStream(stream) : nullptr;
        if (!written) return;
        written->GetKeyValue<int32_t>(Symbol("Saved Through The Record"), mWrittenValue, PropertySet::eOwnKeysOnly);
        mbCredentialWritten = written->ExistKey(Symbol("SQL Password"), false);
        delete written;
    }
    bool mbDone = false;
    bool mbSaved = false;
    int32_t mWrittenValue = 0;
    bool mbCredentialWritten = true;
};

// A save of the preferences' record goes through the engine's preference writer, which keeps the
// credentials out of the user's file.
TEST_F(EngineRunTest, APreferencesRecordIsSavedByThePreferenceWriter) {
    SavePreferencesRecord save;
    ASSERT_EQ(RunEngine(2), 0);
    ASSERT_TRUE(save.mbDone);
    EXPECT_TRUE(save.mbSaved);
    EXPECT_EQ(save.mWrittenValue, 7);
    EXPECT_FALSE(save.mbCredentialWritten);
}

} // namespace
