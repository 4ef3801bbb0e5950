/*
 * Works through the language ids the constructor gathers, one line per Update in which
 * mbNextLineDue is set. The constructor sets that flag for the first line and OnControllerStopped
 * sets it again when the line's clock stops, so controller and Update hand the work back and
 * forth. A step drops the old subtitle, rewinds the one shared controller, looks the next line up
 * and starts subtitle, voice and animation on it. In chore mode no lines are gathered, and the
 * stop of the chore's controller ends the exchange. Callbacks may delete the object in mid-step,
 * so Update asks StillHere before it goes on.
 */
#include "GameEngine/dialog/TimedText.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/dialog/VoiceLine.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/sound/SoundPlay.h"
#include "GameEngine/sound/SoundSystem.h"

namespace {

constexpr const char* kTimedTextChannel = "Dialog System";
// Counts upward and is not reset, so two timed texts never share a serial even when the second is
// built at the first one's address.
uint64_t gNextSerial = 1;

LanguageResource* FindLine(int32_t id) {
    if (id == -1) return nullptr;
    LanguageDatabase* database = LanguageDatabase::GetGameLangDBObject();
    return database ? database->FindResource(id) : nullptr;
}

// The answer comes from the actor map in use, so the same line can be an action line under one map
// and a spoken one under another.
bool IsActionLine(DialogLine& line) { return ActorAgentMapper::IsActionActor(line.mLangResProxy.GetPrefix(true)); }

// Decided after the bracketed parts are taken out: a line left with nothing counts as having no
// text, as does one the database does not know.
bool HasVisibleText(const LanguageResource* line) {
    if (!line) return false;
    String text = line->GetText();
    text.StripBracketed();
    return !text.empty();
}

} // namespace

TimedText::TimedText(int32_t dialogInstanceId, DialogExchange* exchange)
    : mDialogInstanceId(dialogInstanceId), mSerial(gNextSerial++) {
    // Chore mode returns before the lines are gathered: mbNextLineDue stays false until the
    // chore's controller stops.
    if (*GetTimedTextFlags() & 1u) {
        StartChore(exchange);
        return;
    }
    mpController = new PlaybackController;
    if (mpController) {
        mpController->SetTime(0.0f);
        mpController->SetContribution(1.0f);
        mpController->mStoppedCallbacks.Add(NewMethod(this, &TimedText::OnControllerStopped));
        auto* instanceId = EngineNew<DialogInstance::InstanceID>();
        if (instanceId) instanceId->mID = dialogInstanceId;
        // The controller takes the record over only when this succeeds; otherwise it is still ours
        // to delete.
        if (!mpController->AddObjData(Symbol("dialog_instance"), instanceId)) {
            ConsoleMessage(0, kTimedTextChannel, "no dialog instance record for a timed text");
            if (instanceId) EngineDelete(instanceId);
        }
    }
    const int32_t count = exchange ? exchange->GetNumLines() : 0;
    int32_t skipped = 0;
    for (int32_t i = 0; i < count; ++i) {
        DialogLine* line = exchange->GetLine(i);
        if (!line || IsActionLine(*line)) {
            ++skipped;
            continue;
        }
        const int32_t id = line->mLangResProxy.GetLangID();
        mLines.Push(id);
        if (HasVisibleText(FindLine(id))) {
            // Counted without the skipped lines, so that it is an index into mLines. With an
            // action line at place 1 of four, the lines at 0, 2 and 3 get the indexes 0, 1 and 2.
            mLastTextLine = i - skipped;
            if (mFirstTextLine == -1) mFirstTextLine = i - skipped;
        }
    }
    // The first line starts in the next Update, not here. An exchange without lines takes the same
    // way and ends there.
    mbNextLineDue = true;
}

TimedText::~TimedText() {
    if (mpController) {
        // Others may hold the controller longer than this object lives, and its stop would then
        // call a deleted target.
        mpController->mStoppedCallbacks.RemoveByTarget(this);
        mpController = nullptr;
    }
    // Taken off first: the subtitle's goodbye runs script callbacks.
    Subtitle* subtitle = mpSubtitle;
    mpSubtitle = nullptr;
    delete subtitle;
    if (mpChoreController) {
        mpChoreController->mStoppedCallbacks.RemoveByTarget(this);
        mpChoreController = nullptr;
    }
    mhChore = Handle<Chore>();
}

// The list is asked first, by address alone: mSerial may be read only once the object is known to
// be alive. The serial then tells it from a newer timed text at the same address, so callers must
// copy it before the risky call.
bool TimedText::StillHere(uint64_t serial) const { return DialogUI::HoldsTimedText(this) && mSerial == serial; }

Handle<Chore> TimedText::BuildExchangeChore(DialogExchange* exchange) {
    if (!exchange) return Handle<Chore>();
    Chore* chore = EngineNew<Chore>();
    if (!chore) return Handle<Chore>();
    chore->SetLength(100.0f);
    for (int32_t i = 0; i < exchange->GetNumLines(); ++i)
        if (DialogLine* line = exchange->GetLine(i); line && !IsActionLine(*line))
            (void)line->mLangResProxy.GetLanguageResource();
    chore->SetLength(-1.0f);
    return Handle<Chore>(HandleObjectInfoTable::CreateForObject(chore, TypeDescriptionOf<Chore>(), false, Symbol()));
}

void TimedText::StartChore(DialogExchange* exchange) {
    mhChore = BuildExchangeChore(exchange);
    Chore* chore = mhChore.GetObject();
    if (chore) mpChoreController = new PlaybackController;
    if (!chore || !mpChoreController) {
        // Nothing would ever stop: the exchange ends at once.
        ConsoleMessage(0, kTimedTextChannel, "Dialog %d: no chore could be made for an exchange; it ends at once",
                       mDialogInstanceId);
        mhChore = Handle<Chore>();
        if (DialogInstance* instance = DialogManager::FindDialogInstance(mDialogInstanceId))
            instance->EndCurrentExchange();
        mbDone = true;
        return;
    }
    mpChoreController->mFlags |= PlaybackController::eFlagTimedText;
    mpChoreController->SetTime(0.0f);
    mpChoreController->SetContribution(1.0f);
    // Added before Play, so that a chore stopping at once is still noticed; a missed stop would
    // leave the exchange open.
    mpChoreController->mStoppedCallbacks.Add(NewMethod(this, &TimedText::OnControllerStopped));
    chore->CreateInstance(9900, nullptr, mpChoreController.Get(), false);
    mpChoreController->Play();
}

// Only notes the stop. The subtitle is deleted and the same controller restarted later, in Update,
// outside the controller's own callback.
void TimedText::OnControllerStopped(PlaybackController*&) { mbNextLineDue = true; }

void TimedText::Finish() {
    if (mpSubtitle) mpSubtitle->AdvanceToEnd();
    if (mpChoreController) mpChoreController->Finish();
    // With no lines left, the Update after the current stop finds nothing to show and ends the
    // exchange.
    mNextLine = mLines.GetSize();
}

void TimedText::EndExchange() {
    if (DialogInstance* instance = DialogManager::FindDialogInstance(mDialogInstanceId)) instance->EndCurrentExchange();
}

float TimedText::TextSeconds(const LanguageResource& line) {
    String text = line.GetText();
    text.StripBracketed();
    return EstimateLineSeconds(text.size());
}

void TimedText::Update() {
    if (!mbNextLineDue || mbDone) return;
    const uint64_t serial = mSerial;
    if (*GetTimedTextFlags() & 1u) {
        // Set before EndExchange, whose callbacks may delete this object; nothing of it is touched
        // afterwards.
        mbDone = true;
        EndExchange();
        return;
    }

    Subtitle* old = mpSubtitle;
    mpSubtitle = nullptr;
    delete old;
    if (!StillHere(serial)) return;
    if (mpController) {
        mpController->Stop();
        if (!StillHere(serial)) return;
        mpController->SetTime(0.0f);
    }

    const int32_t shown = mNextLine;
    LanguageResource* line = nullptr;
    int32_t id = -1;
    // Ids without a resource are passed over within the same step: when the line at index 1 is
    // gone, the one at 2 is shown and mNextLine becomes 3.
    while (mNextLine < mLines.GetSize() && !line) {
        id = mLines[mNextLine++];
        line = FindLine(id);
    }
    if (!line || !mpController) {
        mbNextLineDue = false;
        mbDone = true;
        EndExchange();
        return;
    }

    mpSubtitle = new Subtitle();
    mpSubtitle->mDialogInstanceID = mDialogInstanceId;
    if (mFirstTextLine != -1 && mFirstTextLine == shown) mpSubtitle->mFlags |= Subtitle::eBeginsSequence;
    if (mLastTextLine != -1 && mLastTextLine == shown) mpSubtitle->mFlags |= Subtitle::eEndsSequence;

    // The estimate stands only when no voice loads; otherwise the voice's length replaces it.
    float length = TextSeconds(*line);
    Handle<SoundData> voice = line->GetVoiceDataHandle();
    if (voice.EnsureLoaded()) {
        length = line->GetVoiceLength();
        if (SoundSystem* sound = GetSoundSystem()) {
            SoundPlayRequest request(voice);
            SoundPlayParams params;
            params.mpController = mpController;
            params.mExtraControllerFlags = PlaybackController::eFlagVoice;
            params.mbStartAtOnce = 0;
            sound->Play(request, params);
        }
    }
    mpController->SetLength(length);
    Symbol name = line->GetResName();
    // A line without a resource name is addressed by its id: 42 gives "42.langres".
    if (name.IsEmpty()) name = Symbol(String::Format("%d.langres", id));
    mpSubtitle->DisplayLegacyLine(mpController.Get(), MakeLanguageResourceHandle(name));
    // Cleared between Stop and Play: a stop reported by the Stop above must not skip this line,
    // and one reported during Play must not be lost.
    mbNextLineDue = false;
    // Our own reference, since the destructor lets mpController go if a callback of Play deletes
    // this object.
    const Ptr<PlaybackController> controller = mpController;
    controller->Play();
    if (!StillHere(serial)) return;
    // The line may have gone with a callback of the play.
    if (LanguageResource* again = FindLine(id)) ApplyLineAnimationToSpeaker(again, controller);
}
