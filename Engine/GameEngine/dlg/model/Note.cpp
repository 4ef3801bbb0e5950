#include "GameEngine/dlg/model/Note.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/dlg/model/DlgPolymorphic.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/resource/EnginePreferences.h"

#include <algorithm>

namespace {

constexpr const char kNoteUserNameKey[] = "Note User Name";
constexpr const char kNoteCurrentCategoryKey[] = "Note Current Category";
constexpr const char kNoteFilterByCategoryKey[] = "Note Filter By Category";
constexpr const char kNoteEditorPositionKey[] = "Note Editor Position";

MetaOperationFn StreamOperation(MetaClassDescription* type) {
    MetaOperationFn fn = type->GetOperation(MetaOpId::MetaOperation_StreamMembers);
    return fn ? fn : &MetaDefaultStreamMembers;
}

Note::Entry* CopyEntry(const Note::Entry& entry) { return EngineNew<Note::Entry>(entry); }

} // namespace

// ---- Note ---------------------------------------------------------------------------------------------------

MetaClassDescription* Note::Entry::GetMetaClassDescription() const { return TypeDescriptionOf<Note::Entry>(); }
MetaClassDescription* Note::GetMetaClassDescription() const { return TypeDescriptionOf<Note>(); }

Note::Note(const Note& other) : UID::Generator(), UID::Owner() { CopyFrom(other); }

Note& Note::operator=(const Note& other) {
    CopyFrom(other);
    return *this;
}

void Note::CopyFrom(const Note& other) {
    if (&other != this) {
        ClearEntries();
        mName = other.mName;
        if (mEntries.Reserve(other.mEntries.GetSize()))
            for (const Ptr<Entry>& entry : other.mEntries)
                if (Entry* copy = CopyEntry(*entry)) mEntries.Push(Ptr<Entry>(copy));
    }
    miUniqueID = other.miUniqueID;
    miNextUniqueID = other.miNextUniqueID;
}

Note::Entry* Note::AddEntry() {
    if (mEntries.GetSize() == mEntries.GetCapacity() &&
        !mEntries.Reserve(mEntries.GetCapacity() + std::max(mEntries.GetCapacity(), 10)))
        return nullptr;
    Entry* entry = EngineNew<Entry>();
    if (!entry) return nullptr;
    entry->miUniqueID = GetNextId(true);
    entry->mStamp.SetNow();
    entry->mDlgObjID.Clear();
    mEntries.Push(Ptr<Entry>(entry));
    if (PropertySet* prefs = EnginePreferences().GetObjectIfPresent())
        prefs->GetKeyValue(Symbol(kNoteUserNameKey), entry->mAuthor, PropertySet::eWithParents);
    return entry;
}

void Note::RemoveEntry(int32_t id) {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        if (mEntries[i]->miUniqueID == id) {
            EngineDelete(mEntries[i].Get());
            mEntries.RemoveElement(i);
            return;
        }
}

Note::Entry* Note::FindEntry(int32_t id) const {
    for (const Ptr<Entry>& entry : mEntries)
        if (entry->miUniqueID == id) return entry.Get();
    return nullptr;
}

void Note::ClearEntries() {
    for (Ptr<Entry>& entry : mEntries) EngineDelete(entry.Get());
    mEntries.Clear();
}

int32_t Note::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                          void* userData) {
    auto* note = static_cast<Note*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (MetaDefaultStreamMembers(object, type, member, userData) != eMetaOp_Succeed) return eMetaOp_Fail;
    const bool writing = stream.mMode == eMetaStream_Write;
    MetaClassDescription* entryType = TypeDescriptionOf<Entry>();
    MetaOperationFn streamEntry = StreamOperation(entryType);
    int32_t count = writing ? note->mEntries.GetSize() : 0;
    if (!stream.Value32(&count)) return eMetaOp_Fail;
    if (writing) {
        int32_t answer = eMetaOp_Succeed;
        for (Ptr<Entry>& entry : note->mEntries)
            if (streamEntry(entry.Get(), entryType, nullptr, userData) != eMetaOp_Succeed) answer = eMetaOp_Fail;
        return answer;
    }
    if (!DlgStoredCountFits(stream, count, std::max<uint64_t>(MetaMinimumStoredBytes(entryType, &stream), 1), type) ||
        !note->mEntries.Reserve(note->mEntries.GetSize() + count))
        return eMetaOp_Fail;
    // Entries made here take ids from the generator only until their stored ids replace them.
    const int32_t next = note->GetNextId(true);
    int32_t answer = eMetaOp_Succeed;
    for (int32_t i = 0; i < count && answer == eMetaOp_Succeed; ++i) {
        Entry* entry = EngineNew<Entry>();
        if (!entry) {
            answer = eMetaOp_Fail;
            break;
        }
        entry->miUniqueID = note->GetNextId(true);
        note->mEntries.Push(Ptr<Entry>(entry));
        if (streamEntry(entry, entryType, nullptr, userData) != eMetaOp_Succeed) answer = eMetaOp_Fail;
    }
    note->miNextUniqueID = next;
    return answer;
}

// ---- NoteCollection -----------------------------------------------------------------------------------------

MetaClassDescription* NoteCollection::GetMetaClassDescription() const { return TypeDescriptionOf<NoteCollection>(); }

NoteCollection::NoteCollection(const NoteCollection& other) : UID::Generator() { *this = other; }

NoteCollection& NoteCollection::operator=(const NoteCollection& other) {
    if (&other != this) {
        Clear();
        for (const auto& [id, note] : other.mNotes) {
            Note* copy = EngineNew<Note>();
            if (!copy) continue;
            copy->CopyFrom(*note);
            mNotes[id] = copy;
        }
    }
    miNextUniqueID = other.miNextUniqueID;
    return *this;
}

int32_t NoteCollection::AddNote(Note** out) {
    if (out) *out = nullptr;
    Note* note = EngineNew<Note>();
    if (!note) return 0;
    note->miUniqueID = GetNextId(true);
    Ptr<Note>& slot = mNotes[note->miUniqueID];
    EngineDelete(slot.Get());
    slot = note;
    if (out) *out = note;
    return note->miUniqueID;
}

bool NoteCollection::RemoveNote(int32_t id) {
    const auto at = mNotes.find(id);
    if (at == mNotes.end()) return false;
    EngineDelete(at->second.Get());
    mNotes.erase(at);
    return true;
}

Note* NoteCollection::FindEntry(int32_t id) const {
    const auto at = mNotes.find(id);
    return at == mNotes.end() ? nullptr : at->second.Get();
}

void NoteCollection::GetNoteIDs(Set<int>& ids, bool clearFirst) const {
    if (clearFirst) ids.clear();
    for (const auto& [id, note] : mNotes) ids.insert(id);
}

void NoteCollection::Clear() {
    for (auto& [id, note] : mNotes) EngineDelete(note.Get());
    mNotes.clear();
    Reset();
}

bool NoteCollection::HasEntryInCategory(const String& category) const {
    for (const auto& [id, note] : mNotes)
        for (const Ptr<Note::Entry>& entry : note->mEntries)
            if (entry->mCategory.EqualsNoCase(category)) return true;
    return false;
}

int32_t NoteCollection::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    auto* collection = static_cast<NoteCollection*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (MetaDefaultStreamMembers(object, type, member, userData) != eMetaOp_Succeed) return eMetaOp_Fail;
    const bool writing = stream.mMode == eMetaStream_Write;
    MetaClassDescription* noteType = TypeDescriptionOf<Note>();
    MetaOperationFn streamNote = StreamOperation(noteType);
    int32_t count = writing ? static_cast<int32_t>(collection->mNotes.size()) : 0;
    if (!stream.Value32(&count)) return eMetaOp_Fail;
    if (writing) {
        int32_t answer = eMetaOp_Succeed;
        for (auto& [id, note] : collection->mNotes)
            if (streamNote(note.Get(), noteType, nullptr, userData) != eMetaOp_Succeed) answer = eMetaOp_Fail;
        return answer;
    }
    if (!DlgStoredCountFits(stream, count, std::max<uint64_t>(MetaMinimumStoredBytes(noteType, &stream), 1), type))
        return eMetaOp_Fail;
    int32_t answer = eMetaOp_Succeed;
    for (int32_t i = 0; i < count && answer == eMetaOp_Succeed; ++i) {
        Note* note = EngineNew<Note>();
        if (!note) return eMetaOp_Fail;
        if (streamNote(note, noteType, nullptr, userData) != eMetaOp_Succeed) answer = eMetaOp_Fail;
        // A failed note is kept as far as it was read; an id held already names the newer note.
        Ptr<Note>& slot = collection->mNotes[note->miUniqueID];
        EngineDelete(slot.Get());
        slot = note;
    }
    return answer;
}

bool GetNoteToolPrefs(ResourceConcreteLocation* location) {
    if (!location) return false;
    PropertySet defaults;
    defaults.SetKeyValue(Symbol(kNoteUserNameKey), String(), true);
    defaults.SetKeyValue(Symbol(kNoteCurrentCategoryKey), String(), true);
    defaults.SetKeyValue(Symbol(kNoteFilterByCategoryKey), false, true);
    defaults.SetKeyValue(Symbol(kNoteEditorPositionKey), Rect{100, 100, 600, 450}, true);
    return LoadPropertySetFromLocation(location, String(kNoteToolPrefsFile), defaults);
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<Note::Entry>::Describe(MetaTypeBuilder<Note::Entry>& b) {
    b.Lifetime(&MetaLifetimeVirtual<Note::Entry>::kTable);
    b.Base<UID::Owner>();
    b.Base<DlgObjIDOwner>();
    b.Member("mAuthor", &Note::Entry::mAuthor);
    b.Member("mStamp", &Note::Entry::mStamp);
    b.Member("mCategory", &Note::Entry::mCategory);
    b.Member("mText", &Note::Entry::mText);
}

void MetaTypeSetUp<Note>::Describe(MetaTypeBuilder<Note>& b) {
    b.Lifetime(&MetaLifetimeVirtual<Note>::kTable);
    b.Extension("note");
    b.Base<UID::Generator>();
    b.Base<UID::Owner>();
    b.Member("mEntries", &Note::mEntries, MetaFlag_NotSerialized);
    b.Member("mName", &Note::mName);
    b.Operation(MetaOperation_StreamMembers, &Note::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
    b.Operation(32, &MetaOpSucceed);
}

void MetaTypeSetUp<NoteCollection>::Describe(MetaTypeBuilder<NoteCollection>& b) {
    b.Lifetime(&MetaLifetimeVirtual<NoteCollection>::kTable);
    b.Base<UID::Generator>();
    b.Member("mNotes", &NoteCollection::mNotes, MetaFlag_NotSerialized);
    b.Operation(MetaOperation_StreamMembers, &NoteCollection::MetaOperation_StreamMembers);
}
