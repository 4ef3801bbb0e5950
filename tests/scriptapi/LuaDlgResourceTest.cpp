// Whole dialog trees as scripts reach them: the agents that speak in them, their aliased lines and preloading.

#include "script/ScriptTestSupport.h"

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/model/DlgModelTypes.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace luadlgresourcetest {

using scripttest::ScriptTest;

class LuaDlgResourceTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        TypeDescriptionOf<Rule>();
        RegisterDlgModelTypes();
        mPreviousPreferences = *GameEngine::GetPreferences();
        auto* mapper = EngineNew<ActorAgentMapper>();
        mapper->mActorAgentMap.SetKeyValue(Symbol("Lamplighter"), String("Lantern Bearer"), true);
        mapper->mActorAgentMap.SetKeyValue(Symbol("Watchman"), String("Watchman"), true);
        mMap = Hold<ActorAgentMapper>(mapper, "sample.aam");
        auto* preferences = EngineNew<PropertySet>();
        preferences->SetKeyValue(Symbol("Actor to Agent Map"), String("sample.aam"), true);
        *GameEngine::GetPreferences() = Hold<PropertySet>(preferences, "prefs.prop");

        mpDlg = EngineNew<Dlg>();
        mpDlg->mName = "watchman.dlog";
        Ptr<DlgNode> made;
        DlgNodeExchange::GetFactory()->Create(made);
        auto* exchange = static_cast<DlgNodeExchange*>(made.Get());
        exchange->mName = Symbol("talk");
        exchange->mDlgObjID = DlgObjID(Symbol("talk"));
        const LocalizeInfo& language = mpDlg->mLangDB.GetCurrentLanguageSet();
        uint32_t text = 500;
        for (const char* speaker : {"Watchman", "Lamplighter", "watchman", "Stranger"}) {
            LanguageRes& res = mpDlg->mLangDB.mLanguageResources[++text];
            res.mID = text;
            res.FindOrAddLocalData(language, true)->mPrefix = speaker;
            exchange->GetLines()->AddLine()->mLangResProxy.mID = text;
        }
        mpDlg->mLangDB.mLanguageResources[501].mIDAlias = 502;
        ASSERT_TRUE(mpDlg->AddNode(exchange));
        mDlg = Hold<Dlg>(mpDlg, "watchman.dlog");
    }
    void TearDown() override {
        *GameEngine::GetPreferences() = mPreviousPreferences;
        mMap.Clear();
        mDlg.Clear();
        ScriptTest::TearDown();
    }

    template <class T>
    static Handle<T> Hold(T* object, const char* name) {
        return Handle<T>(HandleObjectInfoTable::CreateForObject(object, TypeDescriptionOf<T>(), true, Symbol(name)));
    }

    Dlg* mpDlg = nullptr;
    Handle<Dlg> mDlg;
    Handle<ActorAgentMapper> mMap;
    Handle<PropertySet> mPreviousPreferences;
};

TEST_F(LuaDlgResourceTest, SpeakersGiveTheirAgentsOnceEachSorted) {
    for (const char* call : {"DlgGetActorAgentNames('watchman')", "DlgGetActorAgentNames('watchman.dlog', true)"}) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(Run((std::string("names = ") + call).c_str()));
        EXPECT_EQ(Eval("#names"), "2");
        EXPECT_EQ(Eval("names[1]"), "Lantern Bearer");
        EXPECT_EQ(Eval("names[2]"), "Watchman");
    }
    EXPECT_TRUE(Logged("Dlg System", "Stranger")) << "an unmapped actor is reported and left out";
    // A missing dialog gives no value at all.
    EXPECT_TRUE(Run("count = select('#', DlgGetActorAgentNames('nowhere'))"));
    EXPECT_EQ(Eval("count"), "0");
}

TEST_F(LuaDlgResourceTest, AliasesAreReportedAndPreloadingANodeWithoutDataDoesNothing) {
    EXPECT_TRUE(Run("count = select('#', DlgFindAliases('watchman'))"));
    EXPECT_EQ(Eval("count"), "0");
    EXPECT_TRUE(Logged("Dlg System", "501"));
    for (const char* call : {"DlgPreload('watchman', 'talk', 0)", "DlgPreload('watchman', 'dlg_id: 0', 1, 2)",
                             "DlgPreload('watchman', 'dlg_id: 99999999999999999999999', 0)",
                             "DlgPreload('nowhere', 'talk', 0, 1, 2, true, true)"}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(Run((std::string("count = select('#', ") + call + ")").c_str())) << mLastError;
        EXPECT_EQ(Eval("count"), "0");
    }
}

} // namespace luadlgresourcetest
