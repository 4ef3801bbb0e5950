#pragma once

#include "GameEngine/core/Symbol.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace SoundSystemInternal::MainThread {

// Event banks by owner on the main thread: what each owner has been sent, and the requests of the frame, which
// the bank update turns into LoadEventBank and UnloadEventBank messages (a load and an unload of one bank by one
// owner in one frame cancel out). A message the immediate queue has no room for waits, in order, for the next
// update; the books already count it as sent.
class EventBankBook {
public:
    using BankSets = std::map<Symbol, std::set<Symbol>>;
    // Posts one message; false when the queue had no room for it.
    using PostFunction = std::function<bool(const Symbol& kind, const void* payload, uint32_t size)>;
    // The name of the concrete location that holds a bank; empty when none does.
    using LocateFunction = std::function<Symbol(const Symbol& bank)>;

    struct Message {
        bool mbLoad = false;
        Symbol mBank;
        Symbol mLocation;
        Symbol mOwner;
    };

    void RequestLoad(const Symbol& owner, const Symbol& bank);
    void RequestUnload(const Symbol& owner, const Symbol& bank);
    void RequestUnloadAll(const Symbol& owner);

    // The bank update; settled once nothing waits. True when a message was posted (the caller publishes the queue then).
    bool Update(const PostFunction& post, const LocateFunction& locate);

    bool IsSettled() const { return mbSettled; }
    const BankSets& GetLoaded() const { return mLoaded; }
    const BankSets& GetToLoad() const { return mToLoad; }
    const BankSets& GetToUnload() const { return mToUnload; }
    const std::vector<Message>& GetCarried() const { return mCarried; }

private:
    bool Send(const PostFunction& post);

    BankSets mLoaded;
    BankSets mToLoad;
    BankSets mToUnload;
    std::vector<Message> mCarried;
    bool mbSettled = true;
};

} // namespace SoundSystemInternal::MainThread
