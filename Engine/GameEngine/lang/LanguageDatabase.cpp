/*
 * Keeps one current language database and, when it changes, switches the main thread's character
 * locale and the game language with it. SetCurrent drives this: it releases the old handle, loads
 * the new database, then derives the locale from the file name through a small table. The
 * preference naming the database is read separately and does not itself make anything current. The
 * remaining methods look up lines and count text within one database. The current handle and the
 * applied locale are static state shared by the static methods.
 */
#include "GameEngine/lang/LanguageDatabase.h"

#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/lang/LocalizeInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/HandleObjectInfo.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

Handle<LanguageDatabase>& CurrentDatabase() {
    static Handle<LanguageDatabase> current;
    return current;
}

// The character locale applied to the main thread; the process-wide one is left alone, since other threads
// may read it while it changes.
struct LanguageLocale {
    // Owned here: the locale made by the last ApplyLocale, or zero when the thread uses the
    // process's own.
    locale_t mLocale = locale_t(0);
    String mTableName = String("english");
};
LanguageLocale& AppliedLocale() {
    static LanguageLocale applied;
    return applied;
}

// Tries the language's locale, then "C.UTF-8", then "C". If none can be made, the locale and the
// recorded name both stay as they were. After a fallback the requested table name is still
// recorded, so GetLocaleName may say "german" while "C.UTF-8" is in use.
void ApplyLocale(const char* tableName) {
    LanguageLocale& applied = AppliedLocale();
    // Numbers stay in "C": only the character classes follow the language.
    locale_t made = newlocale(LC_CTYPE_MASK, LanguageDatabase::InstalledLocaleOf(String(tableName)), locale_t(0));
    if (!made) made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!made) made = newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    if (!made) return;
    // The thread must switch to the new locale before the old one is freed, or it would be using a
    // freed object.
    uselocale(made);
    if (applied.mLocale) freelocale(applied.mLocale);
    applied.mLocale = made;
    applied.mTableName = String(tableName);
}

struct LocaleRow {
    const char* mTableName;
    const char* mInstalled;
};
// Both lookups below read this table, so a new language needs one row. English has no row and
// takes the default of each lookup.
constexpr LocaleRow kLocaleRows[] = {
    {"german", "de_DE.UTF-8"},  {"french", "fr_FR.UTF-8"},  {"italian", "it_IT.UTF-8"}, {"czech", "cs_CZ.UTF-8"},
    {"polish", "pl_PL.UTF-8"},  {"russian", "ru_RU.UTF-8"}, {"spanish", "es_ES.UTF-8"},
};

} // namespace

String NormalizeLineEndings(const String& text) {
    String normalized = text;
    // Pairs must go first. "a\r\nb" becomes "a\nb"; replacing lone CRs first would give "a\n\nb",
    // one line too many.
    normalized.ReplaceAll("\r\n", "\n");
    normalized.ReplaceAll("\r", "\n");
    return normalized;
}

Handle<LanguageDatabase> LanguageDatabase::GetGameLangDB() { return CurrentDatabase(); }

LanguageDatabase* LanguageDatabase::GetGameLangDBObject() { return CurrentDatabase().GetObject(); }

// "German.langdb" gives "german". The pointer is to a string constant, so it never needs freeing.
const char* LanguageDatabase::LocaleTableNameOf(const String& databaseName) {
    String stem = databaseName;
    stem.RemoveExtension();
    for (const LocaleRow& row : kLocaleRows)
        if (stem.EqualsNoCase(row.mTableName)) return row.mTableName;
    return "english";
}

// Expects a bare table name: an extension is not removed here, so "german.langdb" would get the
// default.
const char* LanguageDatabase::InstalledLocaleOf(const String& tableName) {
    for (const LocaleRow& row : kLocaleRows)
        if (tableName.EqualsNoCase(row.mTableName)) return row.mInstalled;
    return "C.UTF-8";
}

void LanguageDatabase::RestoreLocale() {
    LanguageLocale& applied = AppliedLocale();
    // The thread leaves the locale before it is freed. Zeroing the field afterwards keeps a second
    // call, or a later ApplyLocale, from freeing it again.
    uselocale(LC_GLOBAL_LOCALE);
    if (applied.mLocale) freelocale(applied.mLocale);
    applied.mLocale = locale_t(0);
    applied.mTableName = String("english");
}

String LanguageDatabase::GetLocaleName() { return AppliedLocale().mTableName; }

void LanguageDatabase::ReleaseCurrent() {
    Handle<LanguageDatabase>& current = CurrentDatabase();
    current.EnsureLoaded();
    // Takes back the flag that SetCurrent added. This comes before Clear because the record is
    // reached through the handle.
    if (HandleObjectInfo* record = current.GetHandleObjectInfo()) record->ClearFlags(0x1);
    current.Clear();
}

// Locale and language change only after the new database has loaded. If it does not load, the old
// database is already released, but its locale and game language stay in effect.
void LanguageDatabase::SetCurrent(const String& name) {
    Handle<LanguageDatabase> chosen(name);
    Handle<LanguageDatabase>& current = CurrentDatabase();
    if (!current.IsEmpty() && chosen.GetObjectName() == current.GetObjectName()) return;
    ReleaseCurrent();
    current = chosen;
    LanguageDatabase* database = current.GetObject();
    if (!database) return;
    String stem = name;
    stem.RemoveExtension();
    ApplyLocale(LocaleTableNameOf(stem));
    if (HandleObjectInfo* record = current.GetHandleObjectInfo()) record->AddFlags(0x1);
    database->mbFlag = false;
    // The language keeps the caller's spelling: "German.langdb" sets "German", while the locale
    // table name is "german".
    SetGameLanguage(stem);
}

String LanguageDatabase::GetGameLanguageDatabaseName() {
    PropertySet* preferences = PropertySet::LoadedSet(EnginePreferences());
    if (!preferences) return String();
    String name;
    // Parent sets are searched too, so the default is written only when none of them has the key.
    if (!preferences->GetKeyValue<String>(kGameLanguageDatabaseKey, name, PropertySet::eWithParents)) {
        name = String("english.langdb");
        preferences->SetKeyValue<String>(kGameLanguageDatabaseKey, name, true);
    }
    return name;
}

bool LanguageDatabase::OtherDatabasesAvailable() {
    Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    if (!root) return false;
    ResourceNameSet names;
    root->GetResourceNames(names, String("*.langdb"));
    const String current = GetGameLanguageDatabaseName();
    // Compared with the name in the preferences, not with the handle of the loaded database.
    // Letter case has to be ignored, since the defaults spell the name both "english.langdb" and
    // "English.langdb".
    for (const String& name : names)
        if (!name.FileName().EqualsNoCase(current)) return true;
    return false;
}

bool LanguageDatabase::WriteProjectDefaults(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue<String>(kGameLanguageDatabaseKey, String("English.langdb"), true);
    defaults.SetKeyValue<String>(kSystemLanguageKey, String("English"), true);
    defaults.SetKeyValue<String>(kGameLanguageKey, String("English"), true);
    return SavePropertySetToLocation(location, String("project_language.prop"), defaults);
}

LanguageResource* LanguageDatabase::FindResource(int32_t id) {
    const auto found = mLanguageResources.find(id);
    return found == mLanguageResources.end() ? nullptr : &found->second;
}

// Each line is tested by name and then by number before the next one, so an earlier line matching
// by number wins over a later one matching by name. "1024.wav" reads as 1024; a name without
// leading digits reads as 0, which is never compared.
LanguageResource* LanguageDatabase::FindResourceByName(const String& name) {
    const Symbol symbol(name);
    const int32_t number = std::atoi(name.c_str());
    for (auto& [id, line] : mLanguageResources) {
        if (line.mhAnimation.GetObjectName() == symbol || line.mhVoiceData.GetObjectName() == symbol) return &line;
        if (number != 0 && number == line.mId) return &line;
    }
    return nullptr;
}

LanguageResource* LanguageDatabase::FindResourceByResName(const Symbol& name) {
    for (auto& [id, line] : mLanguageResources)
        if (line.GetResName() == name) return &line;
    return nullptr;
}

int32_t LanguageDatabase::CountTextCharacters(const String* prefix, bool voicedOnly) {
    int32_t count = 0;
    for (auto& [id, line] : mLanguageResources) {
        if (prefix && !line.mPrefix.EqualsNoCase(*prefix)) continue;
        if (line.mFlags.Test(LanguageResource::eIsSilent)) continue;
        if (voicedOnly && !line.mFlags.Test(LanguageResource::eIsVoiced)) continue;
        // Works on a copy, so stripping the brackets does not change the stored line.
        String text = line.mText;
        text.StripBracketed();
        count += int32_t(text.size());
    }
    return count;
}

// mWords and mbFlag are not described; SetCurrent resets mbFlag once the database is loaded.
void MetaTypeSetUp<LanguageDatabase>::Describe(MetaTypeBuilder<LanguageDatabase>& b) {
    b.Extension("langdb");
    b.Member("mLanguageResources", &LanguageDatabase::mLanguageResources);
    b.Member("mName", &LanguageDatabase::mName);
    b.Operation(16, &MetaOpSucceed);
}
