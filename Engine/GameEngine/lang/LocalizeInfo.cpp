/*
 * Turns language and flag names into one 32-bit word and back, scores words against each other,
 * and reads or stores the current game language in the preferences. A name is first looked up in
 * the fixed language table and only then in a LocalizationRegistry, so a flag named like a
 * language is never reached by AddName or ParseText. The registry is passed in by the caller, and
 * the same one must serve for writing and reading a word; RemapFlags converts between two.
 */
#include "GameEngine/lang/LocalizeInfo.h"

#include "GameEngine/lang/LocalizationRegistry.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/ResourcePatchSet.h"

#include <algorithm>
#include <bit>
#include <map>
#include <vector>

const Symbol kGameLanguageKey("Game Language");
const Symbol kSystemLanguageKey("System Language");
const Symbol kGameLanguageDatabaseKey("Game Language Database");

namespace {

// The position is the language index kept in a word's low byte, so reordering the names would
// change what existing words mean. Slot 0 stands for no language.
constexpr const char* kLanguageNames[LanguageTable::kLanguageCount + 1] = {
    "",        "english", "german", "french", "italian",    "japanese",       "korean",
    "polish",  "russian", "czech",  "spanish", "portuguese", "dutch",          "hungarian",
    "simple chinese", "traditional chinese"};

struct LanguageTableMaps {
    std::map<Symbol, int32_t> mByName;
    std::map<int32_t, String> mByIndex;
};

// Built on first use; main thread only, as every language lookup.
const LanguageTableMaps& LanguageTables() {
    static const LanguageTableMaps tables = [] {
        LanguageTableMaps t;
        // Starts at 1, so index 0 is in neither map and falls to the lookups' defaults.
        for (int32_t i = 1; i <= LanguageTable::kLanguageCount; ++i) {
            t.mByName.emplace(Symbol(kLanguageNames[i]), i);
            t.mByIndex.emplace(i, String(kLanguageNames[i]));
        }
        return t;
    }();
    return tables;
}

// NameOfIndex and GetGameLanguage return references, so their empty answer needs an object that
// outlives the call.
const String& EmptyLanguageName() {
    static const String empty;
    return empty;
}

// A flag's name as text: the text it was made from when this process knows it, else its CRC in decimal.
String FlagText(const Symbol& flag) {
    const char* known = flag.FindName();
    return known ? String(known) : flag.AsString();
}

} // namespace

int32_t LanguageTable::IndexOfName(const Symbol& name) {
    const auto& byName = LanguageTables().mByName;
    const auto found = byName.find(name);
    return found == byName.end() ? 0 : found->second;
}

const String& LanguageTable::NameOfIndex(int32_t index) {
    const auto& byIndex = LanguageTables().mByIndex;
    const auto found = byIndex.find(index);
    return found == byIndex.end() ? EmptyLanguageName() : found->second;
}

void LanguageTable::CollectNames(Set<Symbol>& names) {
    for (const auto& entry : LanguageTables().mByName) names.insert(entry.first);
}

const String& DefaultLanguageName() {
    static const String english("english");
    return english;
}

bool IsLanguageName(const String& name) {
    for (int32_t i = 1; i <= LanguageTable::kLanguageCount; ++i)
        if (name.EqualsNoCase(kLanguageNames[i])) return true;
    return false;
}

// The answer may refer to the value held by the preferences, so copy it if it must outlive a
// change of language.
const String& GetGameLanguage() {
    PropertySet* preferences = PropertySet::LoadedSet(EnginePreferences());
    if (!preferences) return EmptyLanguageName();
    const String* value = preferences->GetKeyValuePtr<String>(kGameLanguageKey, true);
    return value ? *value : EmptyLanguageName();
}

void SetGameLanguage(const String& name) {
    String lower = name;
    lower.ToLower();
    const String& current = GetGameLanguage();
    // Ends the recursion through the change callback: "German" stores "german", the callback
    // passes "german" back, and it equals the current value.
    if (!current.empty() && current == lower) return;
    // The default stands unless the lookup below finds a resource set for the name.
    String value = DefaultLanguageName();
    {
        // Released on every path: the resource system owns the set.
        const Ptr<ResourcePatchSet> set = FindResourcePatchSet(Symbol(name));
        if (set) value = lower;
    }
    PropertySet* preferences = PropertySet::LoadedSet(EnginePreferences());
    if (preferences) preferences->SetKeyValue<String>(kGameLanguageKey, value, true);
}

bool LocalizeInfo::HasFlag(int32_t flag) const {
    // Keeps the shift within 8 .. 31. Flag -1 would test bit 7, which belongs to the language, and
    // flag 24 would shift by 32, which is undefined.
    if (flag < LocalizationRegistry::kFirstFlagIndex || flag > LocalizationRegistry::kLastFlagIndex) return false;
    return mFlags.Test(1u << (flag + 8));
}

void LocalizeInfo::SetFlag(int32_t flag, bool on) {
    if (flag < LocalizationRegistry::kFirstFlagIndex || flag > LocalizationRegistry::kLastFlagIndex) return;
    mFlags.Assign(1u << (flag + 8), on);
}

namespace {
// The bits set, counted in the word: std::popcount is a library call on processors without the instruction,
// and a call in a line's scoring loop makes the loop keep every register.
int32_t CountBits(uint32_t bits) {
    // Sums neighbouring bits in pairs, then in fours, then in bytes; the multiplication adds the
    // four bytes into the top one. For 0x900 the steps give 0x500, 0x200, 0x200 and finally 2.
    bits -= (bits >> 1) & 0x55555555u;
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0fu;
    return int32_t((bits * 0x01010101u) >> 24);
}
} // namespace

int32_t LocalizeInfo::MatchScore(const LocalizeInfo& wanted) const {
    int32_t score = (GetWord() & kLanguageMask) == (wanted.GetWord() & kLanguageMask) ? 100 : 0;
    const uint32_t flags = GetWord() & kFlagsMask;
    // One shared flag is enough to count all of the candidate's flags. Candidate 0x902 against
    // wanted 0x102 scores 100 for language 2 plus 2 for its two flags, 102 in all; against 0x202
    // it scores just 100.
    if ((flags & wanted.GetWord() & kFlagsMask) != 0) score += CountBits(flags);
    return score;
}

bool LocalizeInfo::RemapFlags(const LocalizationRegistry& source, LocalizationRegistry& target, bool addMissing) {
    // Built in a second word because old and new indexes can overlap: if flag 0 moves to index 3,
    // setting bit 3 in place would make the loop later take it for the source's flag 3.
    LocalizeInfo remapped;
    remapped.SetWord(GetWord() & kLanguageMask);
    bool ok = true;
    for (int32_t i = LocalizationRegistry::kFirstFlagIndex; i <= LocalizationRegistry::kLastFlagIndex; ++i) {
        if (!HasFlag(i)) continue;
        const Symbol flag = source.FlagName(i);
        int32_t j = target.FlagIndex(flag);
        if (j < 0 && addMissing) j = target.AllocateFlag(flag);
        if (j < 0)
            ok = false;
        else
            remapped.SetFlag(j, true);
    }
    *this = remapped;
    return ok;
}

// A second language name replaces the first, while flags accumulate. On false the word is
// unchanged.
bool LocalizeInfo::AddName(LocalizationRegistry& registry, const String& name, bool addMissing) {
    const Symbol symbol(name);
    const int32_t language = LanguageTable::IndexOfName(symbol);
    if (language != 0) {
        SetLanguage(language);
        return true;
    }
    int32_t flag = registry.FlagIndex(symbol);
    if (flag < 0) {
        if (!addMissing) return false;
        flag = registry.AllocateFlag(symbol);
        if (flag < 0) return false;
    }
    SetFlag(flag, true);
    return true;
}

bool LocalizeInfo::AddNames(LocalizationRegistry& registry, const DCArray<String>& names, bool addMissing) {
    bool ok = true;
    // AddName stands before `&& ok` so that it runs for every name, even after a failure; the
    // names that succeeded stay in the word.
    for (const String& name : names) ok = AddName(registry, name, addMissing) && ok;
    return ok;
}

bool LocalizeInfo::NamesAreKnown(LocalizationRegistry& registry, const DCArray<String>& names) {
    LocalizeInfo scratch;
    // Works on a scratch word and with adding off, so neither the registry nor a caller's word
    // changes.
    return scratch.AddNames(registry, names, false);
}

bool LocalizeInfo::ParseText(const LocalizationRegistry& registry, const String& text, char separator) {
    const LocalizeInfo remembered = *this;
    int32_t tokens = 0;
    int32_t recognised = 0;
    size_t start = 0;
    // A token ends at a separator, so text after the last one is not read.
    for (size_t at = text.find(separator); at != String::npos; start = at + 1, at = text.find(separator, start)) {
        // The length is taken before trimming, so spaces count. Skipped tokens are not in `tokens`
        // and cannot cause a failure.
        if (at - start < 2) continue;
        String token = text.substr(start, at - start);
        token.Trim();
        token.ToLower();
        ++tokens;
        const Symbol symbol(token);
        const int32_t language = LanguageTable::IndexOfName(symbol);
        if (language != 0) {
            SetLanguage(language);
            ++recognised;
        } else if (const int32_t flag = registry.FlagIndex(symbol); flag >= 0) {
            SetFlag(flag, true);
            ++recognised;
        }
    }
    // Names found before an unknown one have already changed the word, hence the restore. Text
    // without tokens gives 0 == 0 and succeeds with the word unchanged.
    if (recognised != tokens) {
        *this = remembered;
        return false;
    }
    return true;
}

void LocalizeInfo::ToNames(const LocalizationRegistry& registry, DCArray<String>& names) const {
    // The language always comes first, even as an empty name, so the first element appended is
    // never a flag.
    names.Push(LanguageTable::NameOfIndex(GetLanguage()));
    std::vector<String> flags;
    for (int32_t i = LocalizationRegistry::kFirstFlagIndex; i <= LocalizationRegistry::kLastFlagIndex; ++i)
        if (HasFlag(i)) flags.push_back(FlagText(registry.FlagName(i)));
    // Sorting makes the order independent of the registry's indexes and puts equal names side by
    // side, as std::unique needs.
    std::sort(flags.begin(), flags.end());
    flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
    for (const String& flag : flags) names.Push(flag);
}

// Language 2 with flags "b" and "a" and a comma as separator gives "german, a, b".
void LocalizeInfo::ToText(const LocalizationRegistry& registry, String& text, char separator) const {
    DCArray<String> names;
    ToNames(registry, names);
    text.clear();
    for (int32_t i = 0; i < names.GetNumElements(); ++i) {
        if (i > 0) {
            text.push_back(separator);
            text.push_back(' ');
        }
        text += names[i];
    }
}

int32_t LocalizeInfo::SetToGameLanguage(const LocalizationRegistry&) {
    // SetLanguage keeps the flag bits, so they have to be cleared first. A preference that names
    // no known language leaves the word 0.
    Clear();
    SetLanguage(LanguageTable::IndexOfName(Symbol(GetGameLanguage())));
    return GetLanguage();
}

void MetaTypeSetUp<LocalizeInfo>::Describe(MetaTypeBuilder<LocalizeInfo>& b) {
    b.Member("mFlags", &LocalizeInfo::mFlags);
}
