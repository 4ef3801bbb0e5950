// What lang reads of a subtitle's language lines. Scene's own code reads them through the slots scene owns
// (SubtitleLineReads, installed here); Subtitle's description and GetLangResID stay members lang defines,
// which only lang and the groups above it (the script functions) call.
#include "GameEngine/lang/SubtitleLines.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/scene/Subtitle.h"

namespace {

String ReadLineField(const HandleLock<LanguageResource>& legacyLine, const HandleLock<LanguageRes>& heldLine,
                     bool prefix) {
    if (LanguageResource* legacy = legacyLine.GetObject()) return prefix ? legacy->GetPrefix() : legacy->GetText();
    if (LanguageRes* held = heldLine.GetObject()) {
        LanguageDB* database = nullptr;
        if (LanguageRes* line = LanguageDB::FindLanguageRes(held->mID, &database, true); line && database)
            return prefix ? line->GetPrefix(database->GetCurrentLanguageSet(), false)
                          : line->GetText(database->GetCurrentLanguageSet(), false);
    }
    return String();
}

bool ReadIsSuppressed(const HandleLock<LanguageResource>& legacyLine, const HandleLock<LanguageRes>& heldLine,
                      PlaybackController* controller, int32_t dialogInstanceID) {
    uint32_t flags = 0;
    LanguageResource* legacy = legacyLine.GetObject();
    if (legacy)
        flags = legacy->mFlags.Bits();
    else if (LanguageRes* line = heldLine.GetObject())
        flags = line->mFlags.Bits();
    else
        return false;
    if (flags & LanguageRes::eHideSubtitles) return true;
    if (flags & LanguageRes::eIsSilent) {
        PlaybackController* root = controller ? controller->GetRoot() : nullptr;
        return !root || !(root->mFlags & PlaybackController::eFlagTimedText);
    }
    // An older line plays for an older dialog, whose item says whether its lines are spoken.
    return legacy && Subtitle::spIsDialogItemUnspoken && Subtitle::spIsDialogItemUnspoken(dialogInstanceID);
}

const SubtitleLineReads kLineReads{&ReadLineField, &ReadIsSuppressed};

} // namespace

void InstallSubtitleLineReads() {
    if (SubtitleLineReads::Get() != &kLineReads) SubtitleLineReads::Install(&kLineReads);
}

void MetaTypeSetUp<Subtitle>::Describe(MetaTypeBuilder<Subtitle>& b) {
    InstallSubtitleLineReads();
    b.Member("mpController", MetaFieldOffset(&Subtitle::mpController), MetaCountedPtrDescription());
    b.Member("mhLanguageResource", &Subtitle::mhLegacyLine);
    b.Member("mhLanguageRes", &Subtitle::mhLine);
}

bool Subtitle::GetLangResID(uint32_t& id) const {
    LanguageRes* line = mhLegacyLine.GetObject() ? nullptr : mhLine.GetObject();
    if (line) id = line->mID;
    return line != nullptr;
}
