#pragma once

#include <cstdint>

#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Periodic.h"

#include <list>
#include <map>
#include <memory>

class Agent;
class ResourceConcreteLocation;

// The lip-sync module of an agent: each phoneme key plays its mouth shape on a looping controller of its own
// whose contribution follows a bell (rise, hold, fall), so overlapping phonemes cross-fade; newer keys get
// higher priorities. Controllers are made once per phoneme of a table and reused. Every mouth shape of a
// table feeds one merged animation (a mixer per animated value), which the agent plays under the table's
// master controller. Keys arrive through the agent's "Phoneme" and "Phoneme Override" properties.
class LipSync : public Periodic {
public:
    static constexpr int32_t kMasterPriority = 11000;
    static constexpr int32_t kFirstPhonemePriority = 11100;
    static constexpr int32_t kPriorityStep = 100;

    // A prepared phoneme: its controller and where its bell stands.
    struct ActivePhoneme {
        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        float mTime = 0.0f;
        float mFadeIn = 0.0f;
        float mHold = 0.0f;
        float mFadeOut = 0.0f;
        float mTarget = 0.0f;
    };

    // The phonemes of one table under a master controller.
    class TableEntry {
    public:
        TableEntry() = default;
        TableEntry(const TableEntry&) = delete;
        TableEntry& operator=(const TableEntry&) = delete;
        // Kills the master and every phoneme controller not already done.
        ~TableEntry();

        // An idle phoneme of the name (made when none waits) starts playing at the head of the active list;
        // null when the table has no mouth shape for it.
        ActivePhoneme* StartPhoneme(const Symbol& phoneme, Agent* agent = nullptr);
        // A new phoneme's controller under the master, named after its mouth shape, looping, silent; its mouth
        // shape's values join the merged animation. Null when the mouth shape cannot be played.
        ActivePhoneme* CreatePhoneme(const Symbol& phoneme, Agent* agent = nullptr);
        // Moves every active phoneme's contribution along its bell, then retires those past their end.
        void UpdateActive(float dt);
        int32_t CountActive() const { return int32_t(mActive.size()); }
        int32_t CountIdle(const Symbol& phoneme) const { return int32_t(mIdle.count(phoneme)); }

        HandleLock<PhonemeTable> mhTable;
        // Outlives the controllers' pointers here; its mixers hold the phoneme controllers, which keep the
        // mouth shapes loaded.
        Animation mMerged;
        Ptr<PlaybackController> mpMaster;
        std::multimap<Symbol, std::unique_ptr<ActivePhoneme>> mIdle;
        using ActiveList = std::list<std::unique_ptr<ActivePhoneme>>;
        ActiveList mActive; // newest first

    private:
        // Out of the per-frame loop: the phoneme goes back to the idle pool, silent, stopped, at the master's
        // priority. Answers the active phoneme after it.
        ActiveList::iterator Retire(ActiveList::iterator it);
    };

    LipSync() = default;
    LipSync(const LipSync&) = delete;
    LipSync& operator=(const LipSync&) = delete;
    // Lets every table entry go, leaves the agent's properties, then flushes ended controllers. The flush is
    // safe inside the controllers' own pass (an end callback that destroys the agent): a nested pass only asks
    // that pass to sweep again.
    ~LipSync() override;

    // Listens to the agent's lip-sync keys (leaving the previous agent's) and takes their current values.
    void SetAgent(Agent* agent);
    void DetachFromAgent();
    Agent* GetAgent() const;
    // The agent's module, made when its properties inherit the module set; null otherwise.
    static LipSync* AttachLipSyncModule(Agent* agent, const Handle<PropertySet>& moduleSet);
    static LipSync* Find(Agent* agent);
    // "module_lipsync.prop" with its default keys, into the location.
    static bool DefaultLipSyncProperties(ResourceConcreteLocation* location);
    static void AddModuleDefaults(PropertySet& set);

    // The bell through 0, 0, c, c, 0, 0 at time t of a key (rise a, hold h, fall o, target c). A segment of no
    // length is skipped.
    static float PhonemeContribution(float t, float a, float h, float o, float c);

    // A new key: its phoneme starts on the current table at the next priority.
    void OnPhonemeKey(const PhonemeKey& key);
    // The table becomes current: its entry is reused while it lives, else made with an idle phoneme for every
    // mouth shape and, with an agent, applied to it under the master controller. A table that cannot be
    // loaded leaves no current table.
    void SetTable(const Handle<PhonemeTable>& table);
    void OnPhonemeTableChanged(const Handle<PhonemeTable>& table) { SetTable(table); }
    // One frame: bells move, tables neither current nor playing go, and with nothing playing the priorities
    // start again.
    void Update(float dt);
    // The per-frame step, by the frame's time step.
    void Update() override;

    TableEntry* GetCurrentEntry() const { return mpCurrent; }
    int32_t GetNextPriority() const { return mNextPriority; }
    const PhonemeKey& GetLastKey() const { return mLastKey; }
    int32_t CountTables() const { return int32_t(mTables.size()); }

    // One phoneme animation and the controller that plays it.
    struct PhonemeChannel {
        PhonemeChannel() = default;
        PhonemeChannel(const PhonemeChannel&) = default;
        PhonemeChannel& operator=(const PhonemeChannel&) = default;

        void SetPriority(int32_t priority);
        // Clears the blend state, keeps the contribution and gives it to the controller.
        void SetContribution(float contribution);
        // Kills the controller unless it has already finished, then lets it go.
        void ReleaseController();

        Ptr<PlaybackController> mpController;
        Symbol mPhoneme;
        // Where the phoneme's fade stands; its meaning comes with the lip-sync code.
        float mBlendState[4] = {};
        float mContribution = 0.0f;
    };

    // A change gives every phoneme's controller the contribution 1 (on) or 0 (off); the same value changes
    // nothing.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return mbEnabled; }
    void OnPhonemeEnable(const bool& enabled) { SetEnabled(enabled); }

    // The channels by phoneme.
    Map<Symbol, PhonemeChannel> mChannels;

private:
    friend struct MetaTypeSetUp<LipSync>;
    std::unique_ptr<TableEntry> CreateTableEntry(const Handle<PhonemeTable>& table);
    void OnKeyValue(const PhonemeKey& key) { OnPhonemeKey(key); }
    void OnTableValue(const Handle<PhonemeTable>& table) { SetTable(table); }

    WeakPtr<Agent> mpAgent;
    bool mbEnabled = true;
    TableEntry* mpCurrent = nullptr;
    std::map<Symbol, std::unique_ptr<TableEntry>> mTables;
    int32_t mNextPriority = kFirstPhonemePriority;
    PhonemeKey mLastKey;
};

template <>
struct MetaTypeName<LipSync> {
    static constexpr auto kName = MetaName("LipSync");
};
template <>
struct MetaTypeSetUp<LipSync> {
    // The agent, the current table and the current key; the module lives on its agent's node and is never
    // stored.
    static void Describe(MetaTypeBuilder<LipSync>& b);
};
