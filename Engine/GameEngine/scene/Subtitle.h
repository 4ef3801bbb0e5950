#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Agent.h"

class LanguageRes;
class LanguageResource;
class PlaybackController;

// What a subtitle reads of its line, whose language objects live in lang above scenes. Lang installs the
// readers whenever it makes a line or describes one (InstallSubtitleLineReads), so a subtitle holding a line
// finds them; without them a subtitle has no text and hides nothing. Never taken away.
struct SubtitleLineReads {
    // The line's whole text, or with `prefix` its prefix (the speaker), in the current language.
    String (*mLineField)(const HandleLock<LanguageResource>& legacy, const HandleLock<LanguageRes>& line,
                         bool prefix) = nullptr;
    // Whether the line hides its subtitles (a silent line does outside timed text, under `controller`; an
    // older line does while the older dialog of the id plays an item that is not spoken).
    bool (*mIsSuppressed)(const HandleLock<LanguageResource>& legacy, const HandleLock<LanguageRes>& line,
                          PlaybackController* controller, int32_t dialogInstanceID) = nullptr;

    // The installed readers, or null.
    static const SubtitleLineReads* Get();
    static void Install(const SubtitleLineReads* reads);
};

// The on-screen companion of one spoken line: it follows the controller that plays the line and tells the
// scripts, through four callback lists called with its id, when the line's text appears and disappears and
// when a sequence of lines begins and ends. Lines that hide their subtitles, or silent lines outside timed
// text, call none of the lists.
//
// Callbacks may destroy subtitles (this one too), agents or scenes: every walk over the subtitles finds its
// next one again afterwards. The display agent is held weakly. Main thread only.
//
// What a frame reads of each subtitle lives in one packed array in creation order; the periodic pass walks
// it first, newest first, and a subtitle made meanwhile waits for the next pass.
class Subtitle {
public:
    enum : uint32_t { eBeginsSequence = 0x1, eEndsSequence = 0x2 };

    Subtitle();
    ~Subtitle();
    // A copy is a subtitle of its own (its own id and frame entry) that follows the same controller and holds
    // its own locks on the same line.
    Subtitle(const Subtitle& other);
    Subtitle& operator=(const Subtitle&) = delete;

    // Follows the controller (a second display stops the first one), then holds the line in its form.
    void DisplayLegacyLine(PlaybackController* controller, const Handle<LanguageResource>& line);
    void DisplayLine(PlaybackController* controller, const Handle<LanguageRes>& line);
    // Lets the controller go; an active line says goodbye and ends its sequence.
    void Stop();
    void OnControllerStopped(PlaybackController*& controller);
    static void StopAll();
    // The script core shuts down: every subtitle stops, then the four lists are emptied.
    static void ReleaseScriptCallbacks();

    // The agent that shows the line; null unbinds. A controller without a scene takes the agent's; the
    // agent's text object follows the controller while the agent is bound.
    void SetDisplayAgent(Agent* agent);
    // Hands a controller to the agent's text object (null takes it away): installed by the text group, which
    // sits above scenes; while it is away binding keeps the agent and shares its scene only.
    static inline void (*spSetTextController)(Agent& agent, PlaybackController* controller) = nullptr;
    // Whether the older dialog running under the id plays an item that is not spoken, whose lines show no
    // subtitles: installed by the older dialogs, which sit above scenes; without it no line hides for it.
    static inline bool (*spIsDialogItemUnspoken)(int32_t dialogInstanceID) = nullptr;
    Agent* GetDisplayAgent() const { return mDisplayAgent.Get(); }
    // The line skips to its end at the next update (its whole controller tree jumps forward).
    void AdvanceToEnd() { Frame().mWatch.mAdvanceToEnd = 1; }
    // The active subtitle whose line ends soonest (the older on a tie) skips to its end.
    static void AdvanceActive();

    static Subtitle* FindByID(int32_t id);
    static Subtitle* FindActiveByDialogInstance(int32_t dialogInstanceID);
    Ptr<PlaybackController> GetController() const { return mpController; }
    // The preference "Enable Subtitles"; true without preferences or the key.
    static bool AreSubtitlesEnabled();
    // Forgets the active sequences without a callback (a scene opened).
    static void ClearSequences();
    static int32_t GetCount() { return sCount; }
    // The frame of every subtitle (the periodic pass runs it before the periodic objects).
    static void UpdateAll();

    static Callbacks& CreateCallbacks();
    static Callbacks& DestroyCallbacks();
    static Callbacks& BeginSequenceCallbacks();
    static Callbacks& EndSequenceCallbacks();

    // This subtitle's frame; the pass runs the same step for each.
    void Update() { UpdateFrame(mFrameIndex); }

    // The line's text without its bracketed and braced ranges; empty for no line.
    String GetText() const;
    // The line's whole text and its prefix (the speaker), in the current language; empty for no line.
    String GetFullText() const { return LineField(false); }
    String GetPrefix() const { return LineField(true); }
    // The id of a language-database line; false for an older line or none.
    bool GetLangResID(uint32_t& id) const;
    bool HasText() const { return !GetText().empty(); }
    bool IsSuppressed() const;
    int32_t GetID() const { return mID; }
    float GetLastContribution() const { return Frame().mWatch.mLastContribution; }

    String mSequenceKey;
    // The chore that plays the line, when a chore does.
    String mChoreName;
    uint32_t mFlags = 0;
    int32_t mDialogInstanceID = -1;

private:
    friend struct MetaTypeSetUp<Subtitle>;

    // What the pass compares with the controller, side by side in one word: a steady line asked to do nothing
    // shows its contribution's bits and a zero.
    struct Watch {
        float mLastContribution = 0.0f;
        uint32_t mAdvanceToEnd = 0; // 1: skip to the end at the next update
    };
    // All a frame without a crossing reads; the owners live beside them in sOwners. A destroyed subtitle's
    // entry has neither owner nor controller until the next pass drops it.
    struct FrameEntry {
        PlaybackController* mpController = nullptr; // the held controller's address, null without a line
        Watch mWatch;
    };

    static void UpdateFrame(size_t index);
    FrameEntry& Frame() { return sFrames[mFrameIndex]; }
    const FrameEntry& Frame() const { return sFrames[mFrameIndex]; }
    // Drops the entries of destroyed subtitles (never while a pass walks them).
    static void DropDestroyedEntries();

    static int32_t NextFreeID();
    String LineField(bool prefix) const;
    void BeginSequence();
    void EndSequence();
    void CallWithID(Callbacks& list);
    // The contribution crossed zero: the create or destroy and sequence calls; false once this subtitle is
    // gone.
    bool OnContributionCrossed(float before, float now);
    void SkipToEnd();

    Ptr<PlaybackController> mpController;
    size_t mFrameIndex = 0;
    WeakPtr<Agent> mDisplayAgent;
    HandleLock<LanguageResource> mhLegacyLine;
    HandleLock<LanguageRes> mhLine;
    int32_t mID = 0;

    // Never freed: a subtitle that outlives the static objects still finds it.
    static inline std::vector<FrameEntry>& sFrames = *new std::vector<FrameEntry>();
    // The subtitle of each frame entry, null once destroyed.
    static inline std::vector<Subtitle*>& sOwners = *new std::vector<Subtitle*>();
    static inline int32_t sDestroyedEntries = 0;
    static inline int32_t sWalkDepth = 0;
    static inline int32_t sCount = 0;
    static inline int32_t sNextID = 1;
};

// Described so that a line's controller can own its subtitle as an attachment.
template <>
struct MetaTypeName<Subtitle> {
    static constexpr auto kName = MetaName("Subtitle");
};
template <>
struct MetaTypeSetUp<Subtitle> {
    static void Describe(MetaTypeBuilder<Subtitle>& b);
};
