#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/DateStamp.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dlg/DlgObjID.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/resource/UID.h"

class ResourceConcreteLocation;

// A writer's note on dialog content: a named list of entries, each with author, time, category and text.
// The note owns its entries and numbers them from its own generator.
class Note : public UID::Generator, public UID::Owner {
public:
    class Entry : public UID::Owner, public DlgObjIDOwner {
    public:
        Entry() = default;
        Entry(const Entry&) = default;
        Entry& operator=(const Entry&) = default;

        MetaClassDescription* GetMetaClassDescription() const override;
        void* GetObjectPointer() override { return this; }

        String mAuthor;
        DateStamp mStamp;
        String mCategory;
        String mText;
    };

    Note() = default;
    Note(const Note& other);
    Note& operator=(const Note& other);
    ~Note() override { ClearEntries(); }

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // Copies the name and entries of another note (nothing for itself), and in every case its id and the
    // generator's next id.
    void CopyFrom(const Note& other);
    // A new entry with the next id, stamped now, its author from the "Note User Name" preference; null when
    // out of memory.
    Entry* AddEntry();
    void RemoveEntry(int32_t id);
    Entry* FindEntry(int32_t id) const;
    void ClearEntries();

    // Id 74: the note's members, an int32 count (bounded by the bytes left), then each entry's members.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    DCArray<Ptr<Entry>> mEntries;
    String mName;
};

// The notes of an Exchange node (and of legacy dialogs) by their ids. Owns the notes; copies are deep.
class NoteCollection : public UID::Generator {
public:
    NoteCollection() = default;
    NoteCollection(const NoteCollection& other);
    NoteCollection& operator=(const NoteCollection& other);
    ~NoteCollection() override { Clear(); }

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // A new note under the next id; answers the id (0 when out of memory) and the note through `note`.
    int32_t AddNote(Note** note = nullptr);
    bool RemoveNote(int32_t id);
    Note* FindEntry(int32_t id) const;
    void GetNoteIDs(Set<int>& ids, bool clearFirst) const;
    // Deletes every note and starts the ids from 1 again.
    void Clear();
    // Whether any entry of any note has the category, ignoring case.
    bool HasEntryInCategory(const String& category) const;

    // Id 74: the generator's members, an int32 count (bounded by the bytes left), then each note. A note read
    // under an id already held replaces the old one, which is deleted.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    Map<int, Ptr<Note>> mNotes;
};

// The note editor's preferences, "tool_note.prop", with their defaults written into a location that lacks
// them. False when the file could not be written.
inline constexpr const char kNoteToolPrefsFile[] = "tool_note.prop";
bool GetNoteToolPrefs(ResourceConcreteLocation* location);

DLG_DESCRIBED(Note::Entry, "Note::Entry")
DLG_DESCRIBED(Note, "Note")
DLG_DESCRIBED(NoteCollection, "NoteCollection")
