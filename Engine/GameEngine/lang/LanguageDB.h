#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LocalizationRegistry.h"
#include "GameEngine/lang/ProjectDatabaseIDPair.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/UID.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// Line ids: project in bits 21-31, database in bits 12-20, record number (1 .. 4095) in bits 0-11.
constexpr uint32_t MakeLanguageResID(uint32_t project, uint32_t database, uint32_t record) {
    return (((project << 9) | database) << 12) | record;
}
struct LanguageResIDParts {
    uint32_t mProject;
    uint32_t mDatabase;
    uint32_t mRecord;
};
constexpr LanguageResIDParts SplitLanguageResID(uint32_t id) { return {id >> 21, (id >> 12) & 0x1FF, id & 0xFFF}; }

// The valid ranges of the parts of a line id, both ends included.
constexpr bool IsValidLineProjectNumber(uint32_t value) { return value >= 1 && value <= 0x7FF; }
constexpr bool IsValidLineDatabaseNumber(uint32_t value) { return value >= 1 && value <= 0x1FF; }
constexpr bool IsValidLineRecordNumber(uint32_t value) { return value >= 1 && value <= 0xFFF; }

// A database of localized lines (".landb"): every dialog tree embeds one, and per-language databases are
// resources of their own. Every database read from a stream stands on one global list, which is the
// search order of every lookup by id; a lookup that hands its database back moves it to the front, so the
// lines of the dialog being played are found first.
//
// Main thread only.
class LanguageDB : public UID::Owner, public UID::Generator, public ListNode<LanguageDB, 0> {
public:
    // Bit of mFlags: the database is left out of every lookup.
    static constexpr uint32_t kExcluded = 0x1;

    LanguageDB();
    LanguageDB(const LanguageDB& other);
    LanguageDB& operator=(const LanguageDB& other);
    ~LanguageDB() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The engine's project id, which new databases, new line ids and new dialog trees take (set by the
    // script function "ProjectSetID"; 0 until then). Kept here, with its lowest reader.
    static uint32_t GetCurrentProjectID();
    static void SetCurrentProjectID(uint32_t project);
    // The dialog manager's behaviour flag (a script sets it): aliases are followed to the end of their
    // chain, not one step. False without a manager.
    static bool GetAllowEndlessAliasChains();

    // ---- The global list ----------------------------------------------------------------------------------
    void AddToList();
    void RemoveFromList();
    bool IsInList() const { return mbInList; }
    static LinkedList<LanguageDB, 0>& GetList();

    // Erases every line, clears the registry and starts the record numbers at 1 again.
    void Clear();
    bool IsExcluded() const { return mFlags.Test(kExcluded); }

    // ---- Lookup within this database ----------------------------------------------------------------------
    LanguageRes* FindByID(uint32_t id);
    LanguageRes* FindByResName(const Symbol& name);
    LanguageRes* FindAliasOf(uint32_t id);
    // A number (extension removed) that is one of the ids, else the line whose animation or voice is named so.
    LanguageRes* FindByName(const String& name);
    // True for 0, or for an id in the record range of one of the expanded pairs.
    bool ContainsID(uint32_t id) const;
    uint32_t MakeLineID(uint32_t record) const;
    void AppendIDRanges(DCArray<ProjectDatabaseIDPair>& ranges, bool withExpanded) const;
    void CollectIDs(Set<int>& ids, bool all) const;
    LocalizationRegistry& GetRegistry() { return mRegistry; }
    // The word of the current game language.
    const LocalizeInfo& GetCurrentLanguageSet();

    // ---- Lookup across the list ---------------------------------------------------------------------------
    // By id: the database of the id's (project, database) pair first, then one whose ranges hold it, then
    // any. A database handed back through `database` moves to the front. With followAlias a line that
    // stands for another answers that one (or null when it is missing); chains end at a repeated id.
    static LanguageRes* FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias);
    static LanguageDB* FindDatabase(int32_t databaseID, bool skipExcluded);
    static LanguageDB* FindDatabaseWithAliasOf(uint32_t id);
    static void CollectDatabasesContaining(uint32_t id, DCArray<LanguageDB*>& databases, bool skipExcluded);
    static LanguageRes* FindLanguageResByResName(const Symbol& name, LanguageDB** database, bool followAlias);
    static LanguageRes* FindLanguageResByName(const String& name, LanguageDB** database, bool followAlias);
    // Lets go of the databases and dialogs the searches by name opened, and forgets the names they formed.
    static void ReleaseSearchedResources();
    // The search by resource name forms its pattern (with the game language then in effect) again at its next
    // use and adds the names it matches to those it keeps; a new game and a loaded game ask for it.
    static void ForgetFormedResNamePattern();
    // "Intro.dlog", "German" -> "intro_german.landb".
    static String DatabaseFileName(const String& dialogName, const String& language);

    // Id 75: the default pass, then a database read whole joins the list (once).
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    Map<unsigned int, LanguageRes> mLanguageResources;
    LocalizationRegistry mRegistry;
    LocalizeInfo mCurrentLanguageSet; // scratch, not stored
    uint32_t mProjectID = 0;
    Flags mFlags;
    uint32_t mSpare = 0;
    bool mbInList = false;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

private:
    void MoveToFront();
    static LanguageRes* FindOnce(uint32_t id, LanguageDB** found);
};

template <>
struct MetaTypeName<LanguageDB> {
    static constexpr auto kName = MetaName("LanguageDB");
};
template <>
struct MetaTypeSetUp<LanguageDB> {
    static void Describe(MetaTypeBuilder<LanguageDB>& b);
};
