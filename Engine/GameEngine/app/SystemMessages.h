#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/UID.h"

#include <cstdint>
#include <map>

// Calls deferred to the end of the engine frame. Each call gets an id from the generator; Update runs the
// queued calls in the order they were added (calls added while it runs run in the same pass) and empties
// the queue. Main thread only.
class PendingSystemMessages : public UID::Generator {
public:
    using Callback = void (*)();

    ~PendingSystemMessages() override;

    // The one queue of the program.
    static PendingSystemMessages& Get();

    // Queues the call; answers its id (the invalid id, queueing nothing, for a null call or when out of memory).
    int32_t Add(Callback callback);
    // Runs every queued call, then empties the queue; the ids go on counting.
    void Update();
    int32_t GetQueuedCount() const { return mQueue.GetSize(); }

private:
    std::map<int32_t, Callback, std::less<int32_t>, StdAllocator<std::pair<const int32_t, Callback>>> mCallbacks;
    DCArray<int> mQueue;
};

// One notice of the host system shown over the game, with its texts by key. A platform that shows system
// messages derives from it; this host has none.
class SystemMessageBase {
public:
    static constexpr int32_t kTextKey = 999999;

    SystemMessageBase() = default;
    SystemMessageBase(int32_t id, int32_t kind, float duration, bool flag)
        : mKind(kind), mDuration(duration), mId(id), mbFlag(flag) {}
    virtual ~SystemMessageBase();
    SystemMessageBase(const SystemMessageBase&) = delete;
    SystemMessageBase& operator=(const SystemMessageBase&) = delete;

    virtual void Show() = 0;
    virtual void Update() = 0;
    virtual void Dismiss() = 0;
    virtual void Draw() = 0;

    // Stores a heap copy of the text under the text key (a copy stored earlier is freed); false when out of
    // memory, leaving the old text.
    bool SetText(const char* text);
    // Null when absent.
    const char* GetText() const;
    void RemoveText();
    bool HasEntry(int32_t key) const { return mTexts.find(key) != mTexts.end(); }
    // The text under any key; null when absent.
    const char* GetEntry(int32_t key) const;

    Map<int, char*> mTexts;
    int32_t mKind = 1;
    float mDuration = 5.0f;
    int32_t mId = -1;
    bool mbFlag = true;
};

// The known system messages of a platform and the list of those shown, at most one at a time.
class SystemMessageCollectionBase {
public:
    SystemMessageCollectionBase() = default;
    // Deletes every message.
    virtual ~SystemMessageCollectionBase();
    SystemMessageCollectionBase(const SystemMessageCollectionBase&) = delete;
    SystemMessageCollectionBase& operator=(const SystemMessageCollectionBase&) = delete;

    virtual void Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual void Update() = 0;
    // Makes a new message of the platform's kind; the collection owns it.
    virtual SystemMessageBase* NewMessage() = 0;
    virtual void Draw() = 0;
    virtual bool IsBlocking() = 0;
    // Empties the shown list.
    virtual void ClearShown();

    // The message of the id, made through NewMessage when there is none; null when none can be made.
    SystemMessageBase* GetOrCreate(int32_t id);
    // Answers the id's position when it is shown already; otherwise dismisses every shown message in list
    // order, then shows the id alone (position 0). -1 when out of memory.
    int32_t Show(int32_t id);
    // Removes every occurrence of the id from the shown list.
    void Hide(int32_t id);
    // -1 when nothing is shown.
    int32_t GetFirstShownId() const;
    // Frees every message's text.
    void ClearTexts();
    const DCArray<int>& GetShown() const { return mShown; }

    Map<int, SystemMessageBase*> mMessages;

private:
    DCArray<int> mShown;
};

template <>
struct MetaTypeName<char*> {
    static constexpr auto kName = MetaName("char*");
};
template <>
struct MetaTypeSetUp<char*> {
    static void Describe(MetaTypeBuilder<char*>& b);
};
template <>
struct MetaTypeName<SystemMessageBase*> {
    static constexpr auto kName = MetaName("SystemMessageBase*");
};
template <>
struct MetaTypeSetUp<SystemMessageBase*> {
    static void Describe(MetaTypeBuilder<SystemMessageBase*>& b);
};

// Built in SystemMessages.cpp.
extern template MetaClassDescription* TypeDescriptionOf<Map<int, char*>>();
extern template MetaClassDescription* TypeDescriptionOf<Map<int, SystemMessageBase*>>();
