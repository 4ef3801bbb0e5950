#pragma once

#include <cstdint>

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
    // The current exchange when it is visible, else the one AdvanceExchange finds; null when none.
    DialogExchange* CurrentVisibleExchange();
    int32_t CountVisible();
    // Makes a random unmarked index of [first, end) current and marks it; false when all are marked.
    bool PickUnmarked(int32_t first, int32_t end);
    bool AdvanceShuffle(int32_t first, int32_t end);
    void ClearShuffleMarks();
};
