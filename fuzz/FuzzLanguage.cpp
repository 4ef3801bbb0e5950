// Targets of the language database readers (".landb" and the older ".langdb"). A database that does not
// read whole must leave the listed databases as they were; one that reads is looked up and written again.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceOperations.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Operations 74 and 75 as a resource load runs them; true when the object read whole.
bool ReadWhole(void* object, MetaClassDescription* type, const uint8_t* data, size_t size, const char* name) {
    MetaStream stream;
    // A stream that does not open counts as a failed read, and the object stays as the caller
    // passed it.
    if (!stream.Open(FuzzStreamOf(data, size, name), eMetaStream_Read, nullptr)) return false;
    int32_t result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream);
    // The finish step runs only on members that succeeded, and its result replaces theirs, so
    // success below means that both steps succeeded.
    if (result == eMetaOp_Succeed)
        result = MetaPerformOperation(object, type, nullptr, MetaOperation_StreamFinish, &stream);
    // Success from the operations is not enough if the stream itself recorded a failed read. It is
    // asked before Close, while the stream is still open.
    const bool whole = result == eMetaOp_Succeed && !stream.ReadFailed();
    stream.Close();
    return whole;
}

} // namespace

int FuzzLanguageDatabase(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaClassDescription* type = TypeDescriptionOf<LanguageDB>();
    // This database is the witness: it is put in the list before the read, so the check at the end
    // can tell whether reading or deleting the other one disturbed the list.
    LanguageDB listed;
    listed.miUniqueID = 1;
    listed.AddToList();
    auto* database = static_cast<LanguageDB*>(type->New());
    if (!database) return 0;
    const bool whole = ReadWhole(database, type, data, size, "fuzz.landb");
    // Tested while the database still exists, because the last check sees only what remains in the
    // list after Delete.
    if (!whole && database->IsInList()) {
        std::fprintf(stderr, "landb fuzz target: a database that did not read joined the list\n");
        std::abort();
    }
    if (whole) {
        for (const auto& [id, line] : database->mLanguageResources) {
            LanguageDB* found = nullptr;
            // The lookup goes by id through a static function, not through this database's own
            // line, so a miss is possible and is skipped.
            if (LanguageRes* res = LanguageDB::FindLanguageRes(id, &found, true)) {
                LocalizeInfo word;
                word.SetLanguage(2);
                res->GetText(word, false);
                res->GetLength(word);
            }
        }
        if (!SerializeResourceToMemory(database, type, ResourceAddress(Symbol("fuzz.landb"), eResourceScheme_Memory),
                                       false)) {
            std::fprintf(stderr, "landb fuzz target: a database read does not write back\n");
            std::abort();
        }
    }
    // The object came from the description's New, so it goes back through the same description's
    // Delete.
    type->Delete(database);
    // Both halves are needed: a database left behind makes the count 2, while a witness replaced
    // by another keeps the count at 1 but changes the head.
    if (LanguageDB::GetList().GetCount() != 1 || LanguageDB::GetList().GetHead() != &listed) {
        std::fprintf(stderr, "landb fuzz target: the list of databases changed\n");
        std::abort();
    }
    return 0;
}

int FuzzOlderLanguageDatabase(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaClassDescription* type = TypeDescriptionOf<LanguageDatabase>();
    LanguageDatabase database;
    // The database is a local here, so a failed read can return at once with nothing to delete.
    if (!ReadWhole(&database, type, data, size, "fuzz.langdb")) return 0;
    for (auto& [id, line] : database.mLanguageResources) {
        // The id is looked up as decimal text, 12 as "12"; the result is not used, so a name that
        // is not found is no failure.
        database.FindResourceByName(String::Format("%d", id));
        line.GetLength();
        line.ComputeChecksum();
    }
    database.CountTextCharacters(nullptr, true);
    // Only the success of the write is checked; the bytes are not compared with the input.
    if (!SerializeResourceToMemory(&database, type, ResourceAddress(Symbol("fuzz.langdb"), eResourceScheme_Memory),
                                   false)) {
        std::fprintf(stderr, "langdb fuzz target: a database read does not write back\n");
        std::abort();
    }
    return 0;
}
