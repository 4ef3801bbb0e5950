#pragma once

#include <cstdint>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Periodic.h"

class Chore;
class DialogExchange;
class LanguageResource;
class Subtitle;

// Shows an exchange that has no chore of its own: its lines one after the other as subtitles, each for as
// long as its voice lasts or, without voice, for a time that follows the length of its text; it plays the
// voice and the speaker's line animation, and once the last line is over tells the dialog instance that
// the exchange has ended and marks itself done (the dialog UI then deletes it). With the chore flag set it
// plays a chore made for the exchange instead and ends the exchange when that chore stops.
//
// Lines are kept by language id and looked up when their turn comes: a line the database lost meanwhile is
// skipped. Only the dialog UI makes and deletes timed texts. Main thread only.
class TimedText : public Periodic {
public:
    TimedText(int32_t dialogInstanceId, DialogExchange* exchange);
    ~TimedText() override;

    void Update() override;
    void OnControllerStopped(PlaybackController*& controller);
    // The owning instance went: the shown line skips to its end, the chore finishes, the rest is dropped.
    void Finish();
    Ptr<PlaybackController> GetChoreController() const { return mpChoreController; }
    Ptr<PlaybackController> GetController() const { return mpController; }
    Subtitle* GetSubtitle() const { return mpSubtitle; }
    int32_t GetDialogInstanceId() const { return mDialogInstanceId; }
    bool IsDone() const { return mbDone; }
    int32_t GetLinesLeft() const { return mLines.GetSize() - mNextLine; }
    int32_t GetFirstTextLine() const { return mFirstTextLine; }
    int32_t GetLastTextLine() const { return mLastTextLine; }

    // An empty chore, registered without a name, whose length the chore computes; empty for no exchange.
    static Handle<Chore> BuildExchangeChore(DialogExchange* exchange);
    // "Timed Text Seconds Per Letter" times the visible bytes, at least "Timed Text Min Seconds".
    static float TextSeconds(const LanguageResource& line);

private:
    // Callbacks run by a step may delete this timed text: false once it is gone.
    bool StillHere(uint64_t serial) const;
    void StartChore(DialogExchange* exchange);
    void EndExchange();

    Ptr<PlaybackController> mpController;
    Subtitle* mpSubtitle = nullptr;
    // Language ids of the lines still to show from mNextLine on, in exchange order.
    DCArray<int32_t> mLines;
    int32_t mNextLine = 0;
    bool mbNextLineDue = false;
    int32_t mDialogInstanceId = -1;
    int32_t mFirstTextLine = -1;
    int32_t mLastTextLine = -1;
    bool mbDone = false;
    Ptr<PlaybackController> mpChoreController;
    // Keeps the generated chore's record alive while it plays.
    Handle<Chore> mhChore;
    uint64_t mSerial = 0;
};
