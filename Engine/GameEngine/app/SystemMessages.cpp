/*
 * Keeps a queue of deferred calls and, separately, the system messages with their heap-held texts.
 * A deferred call is stored under a fresh id in a map while the id joins an ordered queue, which
 * Update walks and then empties. A collection owns its messages and makes them on demand, while
 * its shown list holds bare ids, so an id may be listed without a message behind it.
 */
#include "GameEngine/app/SystemMessages.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"

#include <cstring>
#include <new>

// ---- Pending calls ------------------------------------------------------------------------------------------

PendingSystemMessages::~PendingSystemMessages() = default;

PendingSystemMessages& PendingSystemMessages::Get() {
    // Made on first use and never destroyed: a static object's destructor may still queue.
    static PendingSystemMessages* queue = new PendingSystemMessages;
    return *queue;
}

int32_t PendingSystemMessages::Add(Callback callback) {
    if (!callback) return UID::kInvalidId;
    const int32_t id = GetNextId(true);
    try {
        mCallbacks[id] = callback;
    } catch (const std::bad_alloc&) {
        return UID::kInvalidId;
    }
    // The map entry goes in before the id is queued, so a failed push has to take it out again;
    // otherwise the call would stay stored without ever being reached by the queue walk.
    if (!mQueue.Push(id)) {
        mCallbacks.erase(id);
        return UID::kInvalidId;
    }
    return id;
}

void PendingSystemMessages::Update() {
    // The size is read again after every call: calls may queue more, which run in this pass.
    for (int32_t i = 0; i < mQueue.GetSize(); ++i) {
        auto at = mCallbacks.find(mQueue[i]);
        if (at != mCallbacks.end() && at->second) at->second();
    }
    // Cleared after the loop, not entry by entry, so that index i stays right while calls append
    // to the queue.
    mQueue.Clear();
    mCallbacks.clear();
}

// ---- Messages -----------------------------------------------------------------------------------------------

SystemMessageBase::~SystemMessageBase() {
    // Every value in the public map must be an EngineHeap block that belongs to this message
    // alone, whatever its key.
    for (auto& [key, text] : mTexts) EngineHeap::Free(text);
    mTexts.clear();
}

bool SystemMessageBase::SetText(const char* text) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    // The copy is complete before the old text is freed, so passing in the message's own GetText()
    // result works. "abc" takes 4 bytes with its terminator.
    char* copy = static_cast<char*>(EngineHeap::Alloc(length + 1, 1));
    if (!copy) return false;
    std::memcpy(copy, text, length + 1);
    try {
        char*& slot = mTexts[kTextKey];
        EngineHeap::Free(slot);
        slot = copy;
    } catch (const std::bad_alloc&) {
        EngineHeap::Free(copy);
        return false;
    }
    return true;
}

const char* SystemMessageBase::GetText() const { return GetEntry(kTextKey); }

void SystemMessageBase::RemoveText() {
    auto at = mTexts.find(kTextKey);
    if (at == mTexts.end()) return;
    EngineHeap::Free(at->second);
    mTexts.erase(at);
}

const char* SystemMessageBase::GetEntry(int32_t key) const {
    auto at = mTexts.find(key);
    return at == mTexts.end() ? nullptr : at->second;
}

// ---- Collections --------------------------------------------------------------------------------------------

SystemMessageCollectionBase::~SystemMessageCollectionBase() {
    for (auto& [id, message] : mMessages) delete message;
    mMessages.clear();
    mShown.Clear();
}

void SystemMessageCollectionBase::ClearShown() { mShown.Clear(); }

SystemMessageBase* SystemMessageCollectionBase::GetOrCreate(int32_t id) {
    auto at = mMessages.find(id);
    if (at != mMessages.end()) return at->second;
    SystemMessageBase* message = NewMessage();
    if (!message) return nullptr;
    message->mId = id;
    try {
        // Until this succeeds the new message has no owner, hence the delete when it throws.
        mMessages.emplace(id, message);
    } catch (const std::bad_alloc&) {
        delete message;
        return nullptr;
    }
    return message;
}

int32_t SystemMessageCollectionBase::Show(int32_t id) {
    for (int32_t i = 0; i < mShown.GetSize(); ++i)
        if (mShown[i] == id) return i;
    while (!mShown.IsEmpty()) {
        const int32_t shown = mShown[0];
        // The id leaves the list before Dismiss runs, so a Dismiss that hides its own id finds
        // nothing left to remove, and the loop reads the head afresh each time.
        mShown.RemoveElement(0);
        auto at = mMessages.find(shown);
        if (at != mMessages.end() && at->second) at->second->Dismiss();
    }
    if (!mShown.Push(id)) return -1;
    return mShown.GetSize() - 1;
}

void SystemMessageCollectionBase::Hide(int32_t id) {
    // Walks backwards because a removal shifts the later elements down: hiding 5 in [5, 7, 5]
    // removes index 2, then index 0, leaving [7]. The message is not dismissed.
    for (int32_t i = mShown.GetSize() - 1; i >= 0; --i)
        if (mShown[i] == id) mShown.RemoveElement(i);
}

int32_t SystemMessageCollectionBase::GetFirstShownId() const { return mShown.IsEmpty() ? -1 : mShown[0]; }

void SystemMessageCollectionBase::ClearTexts() {
    for (auto& [id, message] : mMessages)
        if (message) message->RemoveText();
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<char*>::Describe(MetaTypeBuilder<char*>& b) { b.AddFlags(MetaFlag_NotSerialized); }
void MetaTypeSetUp<SystemMessageBase*>::Describe(MetaTypeBuilder<SystemMessageBase*>& b) {
    b.AddFlags(MetaFlag_NotSerialized);
}

template struct MetaTypeSetUp<Map<int, char*>>;
template MetaClassDescription* TypeDescriptionOf<Map<int, char*>>();
template struct MetaTypeSetUp<Map<int, SystemMessageBase*>>;
template MetaClassDescription* TypeDescriptionOf<Map<int, SystemMessageBase*>>();
