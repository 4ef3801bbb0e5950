/*
 * Finds localized lines by id, by resource name, or by animation or voice name across the
 * databases on one global list of raw pointers. A database joins the list after a successful
 * stream read and leaves it in its destructor; list order is search order. Lookups by id walk only
 * that list, while searches by name go on to open resources matching a pattern and keep them
 * loaded through handles held here. Results point into a database's own map, so they last no
 * longer than the line does there. The list, handles, formed names and project id are static state
 * without locks.
 */
#include "GameEngine/lang/LanguageDB.h"

#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

#include <cstdlib>
#include <set>
#include <vector>

namespace {

uint32_t gCurrentProjectID = 0;

LinkedList<LanguageDB, 0>& DatabaseList() {
    static LinkedList<LanguageDB, 0> list;
    return list;
}

// The names of the per-language databases and dialogs searched by name, formed once per run (or per game
// for the databases, whose pattern follows the language).
struct NameSearch {
    // Cleared separately from mNames, so a pattern can be run again while the names already
    // gathered are kept.
    bool mbFormed = false;
    std::set<String> mNames;
};
NameSearch gDatabaseNames;
NameSearch gDialogNames;

// Databases opened by a search by name stay loaded: their lines are handed out.
std::vector<Handle<LanguageDB>>& KeptDatabases() {
    static std::vector<Handle<LanguageDB>> kept;
    return kept;
}

// Dialogs opened by a search by name stay loaded too: their own databases hand out the lines.
std::vector<Handle<Dlg>>& KeptDialogs() {
    static std::vector<Handle<Dlg>> kept;
    return kept;
}

// Runs the pattern once: until mbFormed is cleared, later calls return at once and ignore the
// pattern they are given. Matches are inserted, not assigned, so names gathered with an earlier
// pattern remain.
void FormNames(NameSearch& search, const String& pattern) {
    if (search.mbFormed) return;
    search.mbFormed = true;
    Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    if (!root) return;
    ResourceNameSet names;
    root->GetResourceNames(names, pattern);
    search.mNames.insert(names.begin(), names.end());
}

bool InSet(const std::set<int32_t>& searched, int32_t id) { return searched.count(id) != 0; }

} // namespace

// The project id is taken at construction, so a later SetCurrentProjectID does not touch existing
// databases. Reading a stream can replace it, since mProjectID is a described member.
LanguageDB::LanguageDB() : mProjectID(gCurrentProjectID) {}

// A copy takes the lines and ids but not the place on the list: its list node starts fresh and
// mbInList is false, so it is not found by lookups across the list until AddToList is called on
// it.
LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other),
      UID::Generator(other),
      ListNode<LanguageDB, 0>(),
      mLanguageResources(other.mLanguageResources),
      mRegistry(other.mRegistry),
      mCurrentLanguageSet(other.mCurrentLanguageSet),
      mProjectID(other.mProjectID),
      mFlags(other.mFlags),
      mSpare(other.mSpare),
      mbInList(false),
      mExpandedIDRanges(other.mExpandedIDRanges) {}

// The list node and mbInList are left alone on purpose: the target keeps its own place on the
// list, or stays off it. Copying mbInList would make the flag disagree with the real links.
LanguageDB& LanguageDB::operator=(const LanguageDB& other) {
    if (this == &other) return *this;
    miUniqueID = other.miUniqueID;
    miNextUniqueID = other.miNextUniqueID;
    mLanguageResources = other.mLanguageResources;
    mRegistry = other.mRegistry;
    mCurrentLanguageSet = other.mCurrentLanguageSet;
    mProjectID = other.mProjectID;
    mFlags = other.mFlags;
    mSpare = other.mSpare;
    mExpandedIDRanges = other.mExpandedIDRanges;
    return *this;
}

// The list holds plain pointers, so a database must unlink itself before its memory goes.
LanguageDB::~LanguageDB() { RemoveFromList(); }

MetaClassDescription* LanguageDB::GetMetaClassDescription() const { return TypeDescriptionOf<LanguageDB>(); }

uint32_t LanguageDB::GetCurrentProjectID() { return gCurrentProjectID; }
void LanguageDB::SetCurrentProjectID(uint32_t project) { gCurrentProjectID = project; }
bool LanguageDB::GetAllowEndlessAliasChains() {
    const DlgManager* manager = DlgManager::Instance();
    return manager && (manager->mBehaviorFlags & DlgManager::eAllowEndlessLangAliasChain);
}

void LanguageDB::AddToList() {
    // The flag makes a second call harmless; linking the same node twice would corrupt the list.
    if (mbInList) return;
    DatabaseList().PushBack(this);
    mbInList = true;
}

void LanguageDB::RemoveFromList() {
    if (!mbInList) return;
    DatabaseList().Remove(this);
    mbInList = false;
}

LinkedList<LanguageDB, 0>& LanguageDB::GetList() { return DatabaseList(); }

// The database's own id, project, flags, expanded ranges and place on the list all stay. Pointers
// to its lines are dead afterwards.
void LanguageDB::Clear() {
    mLanguageResources.clear();
    mRegistry.ClearFlags();
    UID::Generator::Reset();
}

void LanguageDB::MoveToFront() {
    // The mbInList test matters: without it, a database that was never listed would be linked here
    // while its flag still said otherwise.
    if (!mbInList || DatabaseList().GetHead() == this) return;
    DatabaseList().Remove(this);
    DatabaseList().PushFront(this);
}

LanguageRes* LanguageDB::FindByID(uint32_t id) {
    const auto found = mLanguageResources.find(id);
    return found == mLanguageResources.end() ? nullptr : &found->second;
}

LanguageRes* LanguageDB::FindByResName(const Symbol& name) {
    for (auto& [id, line] : mLanguageResources)
        if (line.mResName == name) return &line;
    return nullptr;
}

// Pass a nonzero id. Lines that stand for no other have mIDAlias 0, so 0 would match the first
// ordinary line.
LanguageRes* LanguageDB::FindAliasOf(uint32_t id) {
    for (auto& [key, line] : mLanguageResources)
        if (line.mIDAlias == id) return &line;
    return nullptr;
}

LanguageRes* LanguageDB::FindByName(const String& name) {
    if (name.empty()) return nullptr;
    String number = name;
    number.RemoveExtension();
    // "4206597.wav" loses its extension and reads as 4206597. Text without leading digits gives 0,
    // which is not looked up as an id.
    const unsigned long id = std::strtoul(number.c_str(), nullptr, 10);
    // Where unsigned long has 64 bits, the upper bound stops a large number from being cut down to
    // some other valid id. A number that is no id here falls through to the search by name.
    if (id != 0 && id <= UINT32_MAX)
        if (LanguageRes* line = FindByID(uint32_t(id))) return line;
    // The names are compared with the full argument, extension included, not with the shortened
    // copy.
    const Symbol symbol(name);
    for (auto& [key, line] : mLanguageResources)
        if (line.mhAnimation.GetObjectName() == symbol || line.mhVoiceData.GetObjectName() == symbol) return &line;
    return nullptr;
}

bool LanguageDB::ContainsID(uint32_t id) const {
    if (id == 0) return true;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        // For project 2 and database 3 the range runs from 4206593 (record 1) to 4210687 (record
        // 4095). Record 0 is outside it.
        const uint32_t first = MakeLanguageResID(pair.mProjectID, uint32_t(pair.mDBID), 1);
        const uint32_t last = MakeLanguageResID(pair.mProjectID, uint32_t(pair.mDBID), 0xFFF);
        if (id >= first && id <= last) return true;
    }
    return false;
}

// Takes the engine's current project id, not this database's mProjectID. The record must be 1 to
// 4095: it is not masked, so a larger one would spill into the database bits.
uint32_t LanguageDB::MakeLineID(uint32_t record) const {
    return MakeLanguageResID(gCurrentProjectID, uint32_t(miUniqueID), record);
}

// The first pair added is always (0, 0), even without the expanded ones. Pairs are appended, so
// whatever the array already held stays in front.
void LanguageDB::AppendIDRanges(DCArray<ProjectDatabaseIDPair>& ranges, bool withExpanded) const {
    ProjectDatabaseIDPair none;
    none.mProjectID = 0;
    none.mDBID = 0;
    ranges.Push(none);
    if (!withExpanded) return;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) ranges.Push(pair);
}

void LanguageDB::CollectIDs(Set<int>& ids, bool all) const {
    for (const auto& [key, line] : mLanguageResources) {
        // With `all`, every nonzero id is taken; otherwise only ids outside the expanded ranges.
        // Id 0 is left out both ways, because ContainsID answers true for it.
        if (all ? line.mID != 0 : !ContainsID(line.mID)) ids.insert(int(line.mID));
    }
}

// The answer is a reference to a scratch member that each call sets again, so copy it if it must
// outlive the next call.
const LocalizeInfo& LanguageDB::GetCurrentLanguageSet() {
    mCurrentLanguageSet.SetToGameLanguage(GetRegistry());
    return mCurrentLanguageSet;
}

// One lookup without following aliases or reordering the list. Id 4206597 splits into project 2,
// database 3, record 5, so phase 1 asks the first listed database with that pair. A miss in phase
// 1 or 2 ends only that phase; phase 3 then asks every database that is not excluded.
LanguageRes* LanguageDB::FindOnce(uint32_t id, LanguageDB** found) {
    const LanguageResIDParts parts = SplitLanguageResID(id);
    LinkedList<LanguageDB, 0>& list = DatabaseList();
    auto next = [&](LanguageDB* db) { return LinkedList<LanguageDB, 0>::Next(db); };
    // Phase 1: the database of the id's own pair, the first one only.
    for (LanguageDB* db = list.GetHead(); db; db = next(db)) {
        if (db->IsExcluded() || uint32_t(db->miUniqueID) != parts.mDatabase || db->mProjectID != parts.mProject)
            continue;
        if (LanguageRes* line = db->FindByID(id)) {
            *found = db;
            return line;
        }
        break;
    }
    // Phase 2: the first database whose ranges hold the id.
    for (LanguageDB* db = list.GetHead(); db; db = next(db)) {
        if (db->IsExcluded() || !db->ContainsID(id)) continue;
        if (LanguageRes* line = db->FindByID(id)) {
            *found = db;
            return line;
        }
        break;
    }
    // Phase 3: any database that holds it.
    for (LanguageDB* db = list.GetHead(); db; db = next(db)) {
        if (db->IsExcluded()) continue;
        if (LanguageRes* line = db->FindByID(id)) {
            *found = db;
            return line;
        }
    }
    return nullptr;
}

// Suppose line A stands for B and B for C. Without followAlias the answer is A; with it, B; and
// with endless chains also allowed, C. A missing target gives null, not the line that pointed to
// it.
LanguageRes* LanguageDB::FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias) {
    // With endless chains a ring of aliases would never end: each id is visited once.
    std::vector<uint32_t> visited;
    bool follow = followAlias;
    for (;;) {
        LanguageDB* found = nullptr;
        LanguageRes* line = FindOnce(id, &found);
        if (database) {
            *database = found;
            // Moving is done only after FindOnce has finished walking the list. In a chain each
            // database passed moves in turn, so the last one found ends up in front.
            if (found) found->MoveToFront();
        }
        if (!line || !follow || line->mIDAlias == 0) return line;
        visited.push_back(id);
        id = line->mIDAlias;
        // Cleared before the ring test, so a chain that returns to a visited id gives both a null
        // line and a null database.
        if (database) *database = nullptr;
        for (uint32_t seen : visited)
            if (seen == id) return nullptr;
        follow = GetAllowEndlessAliasChains();
        if (!follow) {
            LanguageDB* target = nullptr;
            LanguageRes* aliased = FindOnce(id, &target);
            if (database) {
                *database = target;
                if (target) target->MoveToFront();
            }
            return aliased;
        }
    }
}

// Compares the database number alone, not the project: if two projects use the same number, the
// one nearer the front wins.
LanguageDB* LanguageDB::FindDatabase(int32_t databaseID, bool skipExcluded) {
    for (LanguageDB* db = DatabaseList().GetHead(); db; db = LinkedList<LanguageDB, 0>::Next(db))
        if (db->miUniqueID == databaseID && !(skipExcluded && db->IsExcluded())) return db;
    return nullptr;
}

// Excluded databases are searched here too.
LanguageDB* LanguageDB::FindDatabaseWithAliasOf(uint32_t id) {
    for (LanguageDB* db = DatabaseList().GetHead(); db; db = LinkedList<LanguageDB, 0>::Next(db))
        if (db->FindAliasOf(id)) return db;
    return nullptr;
}

// Appends in list order without clearing the array or moving any database. The pointers are not
// owned.
void LanguageDB::CollectDatabasesContaining(uint32_t id, DCArray<LanguageDB*>& databases, bool skipExcluded) {
    for (LanguageDB* db = DatabaseList().GetHead(); db; db = LinkedList<LanguageDB, 0>::Next(db)) {
        if (skipExcluded && db->IsExcluded()) continue;
        if (db->FindByID(id)) databases.Push(db);
    }
}

namespace {

// What the searches by name share: the listed databases first, then those named by the pattern.
template <class FindFn, class OpenFn>
LanguageRes* SearchByName(FindFn&& find, OpenFn&& open, NameSearch& search, const String& pattern,
                          LanguageDB** out, bool followAlias) {
    // Holds the numbers of databases already asked. A resource opened below may be one that was on
    // the list all along, and its number keeps it from being searched twice.
    std::set<int32_t> searched;
    LanguageDB* found = nullptr;
    LanguageRes* line = nullptr;
    for (LanguageDB* db = LanguageDB::GetList().GetHead(); db && !line; db = LinkedList<LanguageDB, 0>::Next(db)) {
        if (db->IsExcluded()) continue;
        searched.insert(db->miUniqueID);
        if ((line = find(*db))) found = db;
    }
    // Opening resources is the costly part, so it starts only when no listed database has the
    // line, and stops at the first match.
    if (!line) {
        FormNames(search, pattern);
        for (const String& name : search.mNames) {
            LanguageDB* db = open(name);
            if (!db || db->IsExcluded() || InSet(searched, db->miUniqueID)) continue;
            searched.insert(db->miUniqueID);
            if ((line = find(*db))) {
                found = db;
                break;
            }
        }
    }
    // On a miss *out keeps its old value, unlike FindLanguageRes, which sets it to null.
    if (!line) return nullptr;
    if (out) {
        *out = found;
        // A database found through its resource may not be on the list, so membership is checked
        // before it is unlinked and moved.
        if (found->IsInList() && LanguageDB::GetList().GetHead() != found) {
            LanguageDB::GetList().Remove(found);
            LanguageDB::GetList().PushFront(found);
        }
    }
    // Exactly one alias step is taken here, whatever the endless chain flag says, because the
    // inner call is told not to follow. *out then names the database of the target line.
    if (followAlias && line->mIDAlias != 0) {
        if (out) *out = nullptr;
        return LanguageDB::FindLanguageRes(line->mIDAlias, out, false);
    }
    return line;
}

LanguageDB* OpenDatabase(const String& name) {
    Handle<LanguageDB> handle(name);
    LanguageDB* db = handle.GetObject();
    // The local handle ends with this function; the kept copy is what holds the database after the
    // raw pointer is returned.
    if (db) KeptDatabases().push_back(handle);
    return db;
}

// The database a dialog reads its lines from (its own, or the per-language one it names); null when the
// dialog does not load.
LanguageDB* OpenDialogDatabase(const String& name) {
    Handle<Dlg> handle(name);
    Dlg* dialog = handle.GetObject();
    if (!dialog) return nullptr;
    KeptDialogs().push_back(handle);
    return dialog->GetLangDB();
}

} // namespace

LanguageRes* LanguageDB::FindLanguageResByResName(const Symbol& name, LanguageDB** database, bool followAlias) {
    if (name.IsEmpty()) return nullptr;
    // For the language "german" the pattern is "*_german.landb". It is built on every call but
    // used only when the names have yet to be formed.
    const String pattern = String("*_") + GetGameLanguage() + ".landb";
    return SearchByName([&](LanguageDB& db) { return db.FindByResName(name); }, OpenDatabase, gDatabaseNames,
                        pattern, database, followAlias);
}

LanguageRes* LanguageDB::FindLanguageResByName(const String& name, LanguageDB** database, bool followAlias) {
    if (name.empty()) return nullptr;
    // Dialogs embed their databases: after the listed ones, every dialog of the game is opened and searched.
    return SearchByName([&](LanguageDB& db) { return db.FindByName(name); }, OpenDialogDatabase, gDialogNames,
                        String("*.dlog"), database, followAlias);
}

// Line pointers obtained through these searches should be dropped first, since the handles that
// kept their databases loaded go away here.
void LanguageDB::ReleaseSearchedResources() {
    KeptDatabases().clear();
    KeptDialogs().clear();
    gDatabaseNames = NameSearch();
    gDialogNames = NameSearch();
}

void LanguageDB::ForgetFormedResNamePattern() { gDatabaseNames.mbFormed = false; }

String LanguageDB::DatabaseFileName(const String& dialogName, const String& language) {
    String name = dialogName;
    name.RemoveExtension();
    name += "_";
    name += language;
    name += ".landb";
    // Lowered last, so the dialog name and the language are both covered.
    name.ToLower();
    return name;
}

// The default pass runs first and its result is returned unchanged, whether or not the database is
// listed. Reading again into a listed database leaves its place as it is, because AddToList
// ignores it.
int32_t LanguageDB::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData) {
    const int32_t result = MetaDefaultStreamFinish(object, type, member, userData);
    auto* db = static_cast<LanguageDB*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // A database that did not read whole stays off the list: the listed ones stay as they were.
    if (db && stream && stream->mMode == eMetaStream_Read && !stream->ReadFailed() && result == eMetaOp_Succeed)
        db->AddToList();
    return result;
}

// mbInList is not described: being listed is a matter of the running program, settled by the
// stream finish operation registered last.
void MetaTypeSetUp<LanguageDB>::Describe(MetaTypeBuilder<LanguageDB>& b) {
    b.Extension("landb");
    b.Lifetime(&MetaLifetimeVirtual<LanguageDB>::kTable);
    b.Base<UID::Owner>();
    b.Base<UID::Generator>();
    b.Member("mLanguageResources", &LanguageDB::mLanguageResources);
    b.Member("mRegistry", &LanguageDB::mRegistry);
    b.Member("mFlags", &LanguageDB::mFlags);
    b.Member("mProjectID", &LanguageDB::mProjectID);
    b.Member("mExpandedIDRanges", &LanguageDB::mExpandedIDRanges);
    b.Operation(MetaOperation_StreamFinish, &LanguageDB::MetaOperation_StreamFinish);
}
