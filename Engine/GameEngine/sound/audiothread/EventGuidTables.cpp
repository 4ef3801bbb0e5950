/*
 * Sorts what the loaded banks contain into four tables keyed by the Symbol of a GUID's text, so
 * that a key leads to a GUID and a path leads back to its key. BuildPathTables does the filling:
 * it asks the event system for each path and picks the table by the path's prefix. The lookups
 * then read the tables alone, except EventLength, which goes back to the event system for the
 * description.
 */
#include "GameEngine/sound/audiothread/EventGuidTables.h"

#include "Host/audio/AudioEventSystem.h"

namespace SoundSystemInternal::AudioThread {

// Filling the tables and looking up in them meet only through this text form, so both sides must
// build their keys from the same text.
Symbol GuidKey(const AudioGuid& guid) { return Symbol(AudioGuidText(guid).c_str()); }

Symbol GuidTable::FindKeyByPath(const Symbol& path) const {
    for (const auto& [key, entry] : mEntries)
        if (entry.mPath == path) return Symbol(key);
    return Symbol();
}

void EventGuidTables::Clear() {
    ++mGeneration;
    mEvents.Clear();
    mSnapshots.Clear();
    mDialogEvents.Clear();
    mBuses.Clear();
}

void EventGuidTables::BuildPathTables(const AudioEventSystem& events) {
    Clear();
    // length must be the prefix's own length: compare sets that many characters of text against
    // the whole prefix.
    auto startsWith = [](const std::string& text, const char* prefix, size_t length) {
        return text.compare(0, length, prefix) == 0;
    };
    for (const auto& bank : events.GetBanks()) {
        const AudioBankTables& data = bank->GetTables();
        auto addEvent = [&](const AudioGuid& guid) {
            std::string path = events.LookupPath(guid);
            if (startsWith(path, "event:", 6)) {
                std::string rest = path.substr(6);
                // "event:/Langs/a" is cut to "/Langs/a" and goes to the dialog events;
                // "event:/ui/b" becomes "/ui/b" and goes to the events. A path with neither
                // prefix, an empty one included, adds nothing.
                GuidTable& table = startsWith(rest, "/Langs", 6) ? mDialogEvents : mEvents;
                table.Set(GuidKey(guid), {guid, Symbol(rest.c_str())});
            } else if (startsWith(path, "snapshot:", 9)) {
                mSnapshots.Set(GuidKey(guid), {guid, Symbol(path.substr(9).c_str())});
            }
        };
        for (const AudioFlatEvent& e : data.mEvents) addEvent(e.mGuid);
        for (const AudioBankSnapshot& s : data.mSnapshots) addEvent(s.mGuid);
        for (const AudioBankBus& b : data.mBuses) {
            std::string path = events.LookupPath(b.mGuid);
            if (startsWith(path, "bus:", 4)) mBuses.Set(GuidKey(b.mGuid), {b.mGuid, Symbol(path.substr(4).c_str())});
        }
    }
}

const AudioGuid* EventGuidTables::FindEventGuid(const Symbol& key) const {
    if (const AudioGuid* guid = mEvents.Find(key)) return guid;
    if (const AudioGuid* guid = mSnapshots.Find(key)) return guid;
    return mDialogEvents.Find(key);
}

Symbol EventGuidTables::FindKeyByPath(const Symbol& path) const {
    for (const GuidTable* table : {&mEvents, &mSnapshots, &mDialogEvents, &mBuses}) {
        Symbol key = table->FindKeyByPath(path);
        if (!key.IsEmpty()) return key;
    }
    return Symbol();
}

float EventGuidTables::EventLength(const Symbol& key, const AudioEventSystem& events) const {
    const AudioGuid* guid = FindEventGuid(key);
    if (!guid) return 0.0f;
    AudioEventDescription description = events.GetEventByID(*guid);
    if (!description.IsValid()) return 0.0f;
    return static_cast<float>(description.GetLengthMs()) * 0.001f;
}

bool IsReservedEventParameterName(const Symbol& name) {
    static const Symbol stop("Stop Trigger");
    static const Symbol language("LangRes Trigger");
    return name == stop || name == language;
}

} // namespace SoundSystemInternal::AudioThread
