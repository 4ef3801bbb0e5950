#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

class LocalizationRegistry;

// The fifteen languages the engine knows, by index 1 .. 15 and lower-case name; 0 names none.
namespace LanguageTable {

constexpr int32_t kLanguageCount = 15;

// Any letter case finds a name; a name outside the table answers 0.
int32_t IndexOfName(const Symbol& name);
// The shared empty String for 0 or an index outside the table.
const String& NameOfIndex(int32_t index);
void CollectNames(Set<Symbol>& names);

} // namespace LanguageTable

// Preference keys of the current language.
extern const Symbol kGameLanguageKey;         // "Game Language"
extern const Symbol kSystemLanguageKey;       // "System Language"
extern const Symbol kGameLanguageDatabaseKey; // "Game Language Database"

// "english": what an empty or unknown language becomes.
const String& DefaultLanguageName();
// True when the text is one of the fifteen names, ignoring letter case.
bool IsLanguageName(const String& name);

// The "Game Language" preference (parents searched); the shared empty String when it is missing or no text.
const String& GetGameLanguage();
// Stores the lower-cased name when a resource set of that name exists, else "english"; a name already
// current changes nothing (the store calls this again as the key's change callback).
void SetGameLanguage(const String& name);

// The language of a localized entry in the low byte and the localization flags (named by the
// LocalizationRegistry) in bits 8 and up.
struct LocalizeInfo {
    static constexpr uint32_t kLanguageMask = 0xFF;
    static constexpr uint32_t kFlagsMask = 0xFFFFFF00u;

    Flags mFlags;

    uint32_t GetWord() const { return mFlags.Bits(); }
    void SetWord(uint32_t word) { mFlags = Flags(word); }
    void Clear() { mFlags = Flags(); }

    int32_t GetLanguage() const { return int32_t(GetWord() & kLanguageMask); }
    void SetLanguage(int32_t index) { SetWord((GetWord() & kFlagsMask) | (uint32_t(index) & kLanguageMask)); }
    void ClearFlags() { SetWord(GetWord() & kLanguageMask); }
    bool HasFlag(int32_t flag) const;
    void SetFlag(int32_t flag, bool on);

    // Called on a candidate entry's word: 100 for the same language (both none counts), plus the number of
    // the candidate's flags when it shares at least one flag with the wanted word.
    int32_t MatchScore(const LocalizeInfo& wanted) const;
    // Moves the flags from the names of one registry to those of another; a flag the target lacks (and may
    // not add) is dropped and the answer is false.
    bool RemapFlags(const LocalizationRegistry& source, LocalizationRegistry& target, bool addMissing);
    // A language name sets the language; any other name sets its flag (added to the registry when allowed).
    bool AddName(LocalizationRegistry& registry, const String& name, bool addMissing);
    bool AddNames(LocalizationRegistry& registry, const DCArray<String>& names, bool addMissing);
    static bool NamesAreKnown(LocalizationRegistry& registry, const DCArray<String>& names);
    // Names each followed by the separator; every token of 2 or more characters must be a language or an
    // existing flag, else the word is restored and the answer is false.
    bool ParseText(const LocalizationRegistry& registry, const String& text, char separator);
    void ToNames(const LocalizationRegistry& registry, DCArray<String>& names) const;
    void ToText(const LocalizationRegistry& registry, String& text, char separator) const;
    // The word of the current game language, without flags; answers the language index.
    int32_t SetToGameLanguage(const LocalizationRegistry& registry);
    // Console lines are dropped in this build.
    void Print() const {}

    bool operator==(const LocalizeInfo&) const = default;
};

template <>
struct MetaTypeName<LocalizeInfo> {
    static constexpr auto kName = MetaName("LocalizeInfo");
};
template <>
struct MetaTypeSetUp<LocalizeInfo> {
    static void Describe(MetaTypeBuilder<LocalizeInfo>& b);
};
