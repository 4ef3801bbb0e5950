#pragma once

#include <cstdint>

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class LanguageResource;
class LanguageDatabase;
class Animation;
struct MetaClassDescription;
struct MetaMemberEntry;

// How the older dialog elements refer to a localized line: the line's id in the current game language
// database and a copy of its fields, refreshed whenever a caller asks for one. Only the id is stored.
//
// Main thread only.
class LanguageResourceProxy {
public:
    // A modified copy of a line, kept by line id in a map. It owns its copy: a new or reset record holds an
    // empty line, and a copied record holds a copy of the other's line.
    struct ModRes {
        ModRes();
        ModRes(const ModRes& other);
        ModRes& operator=(const ModRes& other);
        ~ModRes();
        // Deletes the copy and holds a new empty line.
        void Reset();

        uint32_t mWord = 0;
        LanguageResource* mpResource = nullptr;
        uint32_t mWords[2] = {};
    };

    enum : uint32_t { eDetached = 0x2 };

    LanguageResourceProxy() = default;
    LanguageResourceProxy(const LanguageResourceProxy& other);
    LanguageResourceProxy& operator=(const LanguageResourceProxy& other);
    ~LanguageResourceProxy();

    // The line in the current game language database; null without a database or without the id.
    LanguageResource* GetLanguageResource() const;
    bool HasLanguageResource() const { return GetLanguageResource() != nullptr; }
    // Copies the line's fields; an id the database lacks empties the copy, no database changes nothing.
    void Refresh();
    // As Refresh from the given database (the current one when it does not load), but a missing id keeps
    // the copy: run after a file holding proxies was read.
    void RefreshFromDatabase(const Handle<LanguageDatabase>& database);

    const String& GetPrefix(bool refresh);
    const String& GetText(bool refresh);
    Handle<Animation> GetAnimation();
    bool GetShared();
    // Keeps the copied text for good and refers to no line from now on.
    void Detach();

    int32_t GetLangID() const { return mLangID; }
    void SetLangID(int32_t id) { mLangID = id; }
    uint32_t GetDetachFlags() const { return mDetachFlags; }

    // Id 75: the default finish, then the copy is filled from the current database.
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);

    int32_t mLangID = -1;

private:
    void CopyFrom(const LanguageResource& line);

    uint32_t mDetachFlags = 0;
    // mpResource holds the copied fields.
    ModRes mCache;
    // Never made by the engine itself; owned when present.
    void* mpPrivate = nullptr;
};

template <>
struct MetaTypeName<LanguageResourceProxy::ModRes> {
    static constexpr auto kName = MetaName("LanguageResourceProxy::ModRes");
};
template <>
struct MetaTypeSetUp<LanguageResourceProxy::ModRes> {
    static void Describe(MetaTypeBuilder<LanguageResourceProxy::ModRes>& b);
};
template <>
struct MetaTypeName<LanguageResourceProxy> {
    static constexpr auto kName = MetaName("LanguageResourceProxy");
};
template <>
struct MetaTypeSetUp<LanguageResourceProxy> {
    static void Describe(MetaTypeBuilder<LanguageResourceProxy>& b);
};
