#pragma once

#include <cstdint>
#include <vector>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/DialogBaseInstance.h"
#include "GameEngine/resource/Handle.h"

class DialogExchange;
class DialogItem;
class PlaybackController;
class RxTexture;

// One run of an item: plays one exchange (its chore, or its text through the dialog UI), runs the item's
// and the exchange's scripts and rules, and moves to the exchange the next run plays by the item's
// playback mode. Visibility, the current exchange, shuffle marks and the exchanges ever played stay in the
// item's state set between runs.
class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
    static constexpr int32_t kExchangeChorePriority = 9900;

    DialogItemInstance(DialogItem* item, const String& name, int32_t dialogInstanceId, int32_t priority);
    ~DialogItemInstance() override;

    void Begin();
    void Update();
    void OnExchangeEnded(bool ended);
    void OnExchangeChoreEnded(PlaybackController*& controller);
    void ProcessExchangeEnd();
    // Whether an exchange to play was found; the current exchange may move either way.
    bool AdvanceExchange();
    void ResetShuffle(int32_t avoid);
    void Reset();
    bool CanExecute();
    bool GetExit(String& link) const;
    void RequestAdvance() { mbAdvanceRequested = true; }

    int32_t GetNumExchanges() const;
    // -1 for an item without exchanges.
    int32_t GetCurrentExchangeIndex();
    void SetCurrentExchangeIndex(int32_t index);
    bool IsVisible();
    void SetVisible(bool visible);
    bool GetShuffleMark(int32_t index);
    void SetShuffleMark(int32_t index, bool mark);
    bool IsExchangeVisible(int32_t index);

    String GetDispText();
    String GetFirstLine();
    Handle<RxTexture> GetTexture();

    bool mbExchangeEnded = false;
    bool mbExited = false;
    bool mbAdvanceRequested = false;
    bool mbExecuting = false;
    bool mbExchangeRunning = false;
    String mExitBranchLink;
    Ptr<PlaybackController> mpExchangePBC;
    int32_t mExchangeExitTrigger = 0;

private:
    // Where the item's own state values live, found once and trusted while neither the runtime state set
    // nor the item's own set changes its layout: a shuffle reads every mark at each advance.
    struct StateCache {
        PropertySet* mpState = nullptr;
        uint64_t mStateStamp = 0;
        PropertySet* mpOwn = nullptr;
        uint64_t mOwnStamp = 0;
        int32_t* mpCurrentIndex = nullptr;
        // Null where the own set holds no bool under the mark's key (the defaults answer).
        std::vector<bool*> mMarks;
    };
    // The item's own set with the cache checked against it; null when the item has none yet. Inside one
    // advance or reset the runtime state set found at its start is trusted, only the stamps are checked.
    PropertySet* CachedOwnProps();
    struct TrustStateSet {
        explicit TrustStateSet(DialogItemInstance& item);
        ~TrustStateSet() { --mItem.mTrustDepth; }
        DialogItemInstance& mItem;
    };
    PropertySet* OwnPropsForWrite();

    // The current exchange when it is visible, else the one AdvanceExchange finds; null when none.
    DialogExchange* CurrentVisibleExchange();
    // Stops counting at the limit: callers only ask whether there are none, or fewer than two.
    int32_t CountVisible(int32_t limit);
    // Makes a random unmarked index of [first, end) current and marks it; false when all are marked.
    bool PickUnmarked(int32_t first, int32_t end);
    bool AdvanceShuffle(int32_t first, int32_t end);
    void ClearShuffleMarks();
    void ClearMarks(int32_t first, int32_t end);

    StateCache mCache;
    int32_t mTrustDepth = 0;
    std::vector<int32_t> mCandidates;
};
