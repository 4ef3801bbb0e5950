#pragma once

#include <cstdint>

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class ResourceConcreteLocation;
struct MetaClassDescription;
struct MetaMemberEntry;

// CR LF, then every lone CR, become LF.
String NormalizeLineEndings(const String& text);

// The older database of localized lines (".langdb"): one per language, its lines by integer id. One of
// them is the current one; choosing it also sets the character locale and the game language.
//
// Main thread only.
class LanguageDatabase {
public:
    LanguageDatabase() = default;
    LanguageDatabase(const LanguageDatabase&) = default;
    LanguageDatabase& operator=(const LanguageDatabase&) = default;

    // The handle of the current database; empty when none was chosen.
    static Handle<LanguageDatabase> GetGameLangDB();
    // The current database's object (loaded on demand), without taking a handle; null when none.
    static LanguageDatabase* GetGameLangDBObject();
    // Makes the database of that name current: its locale, and its name (without extension) as the game
    // language. The current one again changes nothing; one that does not load changes only the handle.
    static void SetCurrent(const String& name);
    static void ReleaseCurrent();
    // The main thread's character locale goes back to the process's own (at shutdown).
    static void RestoreLocale();
    // The language-table name the character locale was chosen by ("english" for names outside it).
    static String GetLocaleName();
    // The installed locale that a table name stands for ("german" -> "de_DE.UTF-8"); "C.UTF-8" otherwise.
    static const char* InstalledLocaleOf(const String& tableName);
    // The table name a database name chooses: "german" ... "spanish", else "english".
    static const char* LocaleTableNameOf(const String& databaseName);

    // The "Game Language Database" preference, set to "english.langdb" first when it is missing; empty
    // without preferences.
    static String GetGameLanguageDatabaseName();
    // Whether the game's data holds a ".langdb" other than the current one (letter case ignored).
    static bool OtherDatabasesAvailable();
    // "project_language.prop" in the location gains the English database and languages.
    static bool WriteProjectDefaults(ResourceConcreteLocation* location);

    LanguageResource* FindResource(int32_t id);
    // Lines are not added at run time: always null.
    LanguageResource* NewResource(int32_t id) {
        (void)id;
        return nullptr;
    }
    // The first line, in id order, whose animation or voice is named so, or whose id the name reads as.
    LanguageResource* FindResourceByName(const String& name);
    LanguageResource* FindResourceByResName(const Symbol& name);
    // The text characters (bracketed parts removed) of the lines that are not silent, of one prefix (any
    // when null) and, when asked, voiced only.
    int32_t CountTextCharacters(const String* prefix, bool voicedOnly);

    uint32_t mWords[2] = {};
    String mName;
    bool mbFlag = false;
    Map<int, LanguageResource> mLanguageResources;
};

template <>
struct MetaTypeName<LanguageDatabase> {
    static constexpr auto kName = MetaName("LanguageDatabase");
};
template <>
struct MetaTypeSetUp<LanguageDatabase> {
    static void Describe(MetaTypeBuilder<LanguageDatabase>& b);
};
