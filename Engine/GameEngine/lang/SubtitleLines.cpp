// The members of Subtitle that read its language lines: defined with lang at link time, so that scene
// holds handles to the lines without calling into lang.
#include "GameEngine/scene/Subtitle.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaCountedPtr.h"

void MetaTypeSetUp<Subtitle>::Describe(MetaTypeBuilder<Subtitle>& b) {
    b.Member("mpController", MetaFieldOffset(&Subtitle::mpController), MetaCountedPtrDescription());
    b.Member("mhLanguageResource", &Subtitle::mhLegacyLine);
    b.Member("mhLanguageRes", &Subtitle::mhLine);
}

String Subtitle::LineField(bool prefix) const {
    if (LanguageResource* legacy = mhLegacyLine.GetObject()) return prefix ? legacy->GetPrefix() : legacy->GetText();
    if (LanguageRes* held = mhLine.GetObject()) {
        LanguageDB* database = nullptr;
        if (LanguageRes* line = LanguageDB::FindLanguageRes(held->mID, &database, true); line && database)
            return prefix ? line->GetPrefix(database->GetCurrentLanguageSet(), false)
                          : line->GetText(database->GetCurrentLanguageSet(), false);
    }
    return String();
}

bool Subtitle::GetLangResID(uint32_t& id) const {
    LanguageRes* line = mhLegacyLine.GetObject() ? nullptr : mhLine.GetObject();
    if (line) id = line->mID;
    return line != nullptr;
}

bool Subtitle::IsSuppressed() const {
    uint32_t flags = 0;
    if (LanguageResource* legacy = mhLegacyLine.GetObject())
        flags = legacy->mFlags.Bits();
    else if (LanguageRes* line = mhLine.GetObject())
        flags = line->mFlags.Bits();
    else
        return false;
    if (flags & LanguageRes::eHideSubtitles) return true;
    if (flags & LanguageRes::eIsSilent) {
        PlaybackController* root = mpController ? mpController->GetRoot() : nullptr;
        return !root || !(root->mFlags & PlaybackController::eFlagTimedText);
    }
    return false;
}
