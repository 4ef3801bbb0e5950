/*
 * Lets dialog elements show a localized line through its id while holding their own copy of the
 * line's fields. A lookup by id in the game language database feeds CopyFrom, which fills the copy
 * that the getters read. Refresh runs on demand and may blank the copy, while RefreshFromDatabase
 * runs after a read and only ever fills it. ModRes supplies the storage, and its constructors,
 * assignment and Reset each leave mpResource pointing at a line, so the proxy dereferences it
 * unchecked.
 */
#include "GameEngine/lang/LanguageResourceProxy.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaRegistration.h"

LanguageResourceProxy::ModRes::ModRes() : mpResource(new LanguageResource()) {}

LanguageResourceProxy::ModRes::ModRes(const ModRes& other)
    : mWord(other.mWord),
      mpResource(new LanguageResource(*other.mpResource)),
      mWords{other.mWords[0], other.mWords[1]} {}

LanguageResourceProxy::ModRes& LanguageResourceProxy::ModRes::operator=(const ModRes& other) {
    if (this == &other) return *this;
    // The new line is built before the old one is deleted, so an exception here leaves this record
    // intact. References into the old line dangle after the delete.
    LanguageResource* copy = new LanguageResource(*other.mpResource);
    delete mpResource;
    mpResource = copy;
    mWord = other.mWord;
    mWords[0] = other.mWords[0];
    mWords[1] = other.mWords[1];
    return *this;
}

LanguageResourceProxy::ModRes::~ModRes() { delete mpResource; }

// Only the line is replaced; mWord and mWords keep their values.
void LanguageResourceProxy::ModRes::Reset() {
    LanguageResource* fresh = new LanguageResource();
    delete mpResource;
    mpResource = fresh;
}

// Described by name, size and lifetime only: no members are streamed.
void MetaTypeSetUp<LanguageResourceProxy::ModRes>::Describe(MetaTypeBuilder<LanguageResourceProxy::ModRes>&) {}

// mpPrivate stays null in the new proxy: the destructor frees it, so a shared pointer would be
// freed twice.
LanguageResourceProxy::LanguageResourceProxy(const LanguageResourceProxy& other)
    : mLangID(other.mLangID), mDetachFlags(other.mDetachFlags), mCache(other.mCache) {}

// The target keeps its own mpPrivate, for the same ownership reason.
LanguageResourceProxy& LanguageResourceProxy::operator=(const LanguageResourceProxy& other) {
    if (this == &other) return *this;
    mLangID = other.mLangID;
    mDetachFlags = other.mDetachFlags;
    mCache = other.mCache;
    return *this;
}

LanguageResourceProxy::~LanguageResourceProxy() { ::operator delete(mpPrivate); }

LanguageResource* LanguageResourceProxy::GetLanguageResource() const {
    if (mLangID == -1) return nullptr;
    LanguageDatabase* database = LanguageDatabase::GetGameLangDBObject();
    return database ? database->FindResource(mLangID) : nullptr;
}

// Fields are written directly because the setters would mark the copy as modified. The id is not
// copied, so the line must be identified by mLangID, not by the copy's mId.
void LanguageResourceProxy::CopyFrom(const LanguageResource& line) {
    LanguageResource& cache = *mCache.mpResource;
    cache.mPrefix = line.GetPrefix();
    cache.mText = line.GetText();
    cache.mShared = line.mShared;
    cache.mAllowSharing = line.mAllowSharing;
    cache.mhAnimation = line.mhAnimation;
    cache.mhVoiceData = line.mhVoiceData;
    cache.mbNoAnim = line.mbNoAnim;
    cache.mFlags = line.mFlags;
}

void LanguageResourceProxy::Refresh() {
    LanguageDatabase* database = LanguageDatabase::GetGameLangDBObject();
    if (!database) {
        ConsoleMessage(0, nullptr, "No game language database for line %d", mLangID);
        return;
    }
    // An id of -1 skips the lookup and falls through to the clearing below, just as an unknown id
    // does.
    if (LanguageResource* line = mLangID == -1 ? nullptr : database->FindResource(mLangID)) {
        CopyFrom(*line);
        return;
    }
    LanguageResource& cache = *mCache.mpResource;
    cache.mPrefix.clear();
    cache.mText.clear();
    cache.mShared = false;
    // A blanked copy differs from a new LanguageResource, whose mAllowSharing starts true.
    cache.mAllowSharing = false;
    cache.mbNoAnim = false;
    cache.mFlags = Flags();
    cache.mhAnimation.Clear();
    cache.mhVoiceData.Clear();
    mCache.mWord = 0;
}

void LanguageResourceProxy::RefreshFromDatabase(const Handle<LanguageDatabase>& given) {
    LanguageDatabase* database = given.GetObject();
    if (!database) database = LanguageDatabase::GetGameLangDB().GetObject();
    if (!database) {
        ConsoleMessage(0, nullptr, "No language database to fill line %d", mLangID);
        return;
    }
    if (LanguageResource* line = mLangID == -1 ? nullptr : database->FindResource(mLangID)) CopyFrom(*line);
}

const String& LanguageResourceProxy::GetPrefix(bool refresh) {
    if (refresh) Refresh();
    return mCache.mpResource->mPrefix;
}

// The reference points into the copy, so a later refresh changes the text under a caller that
// still holds it. Without refresh the last copied text is returned, empty if nothing was ever
// filled.
const String& LanguageResourceProxy::GetText(bool refresh) {
    if (refresh) Refresh();
    return mCache.mpResource->mText;
}

Handle<Animation> LanguageResourceProxy::GetAnimation() {
    Refresh();
    return mCache.mpResource->mhAnimation;
}

bool LanguageResourceProxy::GetShared() {
    Refresh();
    return mCache.mpResource->mShared;
}

void LanguageResourceProxy::Detach() {
    if (!HasLanguageResource()) return;
    // Must precede the reset of mLangID, which Refresh needs to find the line. When no line is
    // found, the early return leaves both id and flags untouched.
    Refresh();
    mLangID = -1;
    mDetachFlags |= eDetached;
}

int32_t LanguageResourceProxy::MetaOperation_StreamFinish(void* object, MetaClassDescription* type,
                                                          MetaMemberEntry* member, void* userData) {
    const int32_t answer = MetaDefaultStreamFinish(object, type, member, userData);
    if (answer != eMetaOp_Succeed) return answer;
    auto* proxy = static_cast<LanguageResourceProxy*>(object);
    // A read proxy shows its line at once; without a chosen database it waits for the first refresh.
    if (static_cast<MetaStream*>(userData)->mMode == eMetaStream_Read && proxy->mLangID != -1 &&
        !LanguageDatabase::GetGameLangDB().IsEmpty())
        proxy->RefreshFromDatabase(Handle<LanguageDatabase>());
    return answer;
}

void MetaTypeSetUp<LanguageResourceProxy>::Describe(MetaTypeBuilder<LanguageResourceProxy>& b) {
    b.Member("mLangID", &LanguageResourceProxy::mLangID);
    b.Operation(MetaOperation_StreamFinish, &LanguageResourceProxy::MetaOperation_StreamFinish);
}
