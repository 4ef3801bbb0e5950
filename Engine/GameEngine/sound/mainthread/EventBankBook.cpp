/*
 * Gathers bank requests by owner during a frame and turns them into ordered messages once per
 * update. The request methods only fill the pending maps; Update cancels opposites, skips loads
 * the books already hold, appends messages to the carried queue, posts from its front and then
 * records the requests in the books.
 */
#include "GameEngine/sound/mainthread/EventBankBook.h"

#include "GameEngine/sound/SoundMessages.h"

#include <algorithm>
#include <iterator>

namespace SoundSystemInternal::MainThread {

namespace {

struct BankPayload { // LoadEventBank, UnloadEventBank
    Symbol mBank;
    Symbol mLocation;
    Symbol mOwner;
};
// Messages are posted as raw bytes, so field order and size are the message format: three Symbols
// fill the 24 bytes with no padding.
static_assert(sizeof(BankPayload) == 24);

std::set<Symbol> Minus(const std::set<Symbol>& a, const std::set<Symbol>& b) {
    std::set<Symbol> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

} // namespace

void EventBankBook::RequestLoad(const Symbol& owner, const Symbol& bank) {
    mToLoad[owner].insert(bank);
    mbSettled = false;
}

void EventBankBook::RequestUnload(const Symbol& owner, const Symbol& bank) { mToUnload[owner].insert(bank); }

// Works from the books, which change only in Update: a bank first requested in this same frame is
// not among those unloaded.
void EventBankBook::RequestUnloadAll(const Symbol& owner) {
    auto loaded = mLoaded.find(owner);
    if (loaded == mLoaded.end() || loaded->second.empty()) return;
    mToUnload[owner].insert(loaded->second.begin(), loaded->second.end());
}

// Stops at the first refusal, because posting a later message past it would break the order. With
// five carried and the third refused, two are erased and three wait.
bool EventBankBook::Send(const PostFunction& post) {
    const SoundMessageKinds& kinds = SoundMessageKinds::Get();
    size_t sent = 0;
    for (; sent < mCarried.size(); ++sent) {
        const Message& m = mCarried[sent];
        BankPayload payload{m.mBank, m.mLocation, m.mOwner};
        if (!post(m.mbLoad ? kinds.LoadEventBank : kinds.UnloadEventBank, &payload, sizeof(payload))) break;
    }
    mCarried.erase(mCarried.begin(), mCarried.begin() + static_cast<std::ptrdiff_t>(sent));
    return sent > 0;
}

bool EventBankBook::Update(const PostFunction& post, const LocateFunction& locate) {
    // Messages carried from the last update go first, so that each owner's stream stays in order.
    bool posted = Send(post);
    if (mToLoad.empty() && mToUnload.empty()) {
        if (mCarried.empty()) mbSettled = true;
        return posted;
    }

    for (auto load = mToLoad.begin(); load != mToLoad.end();) {
        auto unload = mToUnload.find(load->first);
        if (unload != mToUnload.end()) {
            // Both differences need the original sets, so neither is overwritten until both exist:
            // loads {A, B} and unloads {B, C} leave load {A} and unload {C}.
            std::set<Symbol> keptLoads = Minus(load->second, unload->second);
            std::set<Symbol> keptUnloads = Minus(unload->second, load->second);
            if (keptUnloads.empty()) mToUnload.erase(unload);
            else unload->second = std::move(keptUnloads);
            load->second = std::move(keptLoads);
        }
        if (load->second.empty()) load = mToLoad.erase(load);
        else ++load;
    }

    for (const auto& [owner, banks] : mToLoad) {
        auto loaded = mLoaded.find(owner);
        // A bank the owner already has in the books costs no second message.
        const std::set<Symbol> toSend = loaded == mLoaded.end() ? banks : Minus(banks, loaded->second);
        for (const Symbol& bank : toSend) {
            Symbol location = locate(bank);
            if (!location.IsEmpty()) mCarried.push_back({true, bank, location, owner});
        }
    }
    for (const auto& [owner, banks] : mToUnload) {
        auto loaded = mLoaded.find(owner);
        if (loaded != mLoaded.end() && loaded->second == banks) {
            mCarried.push_back({false, Symbol(), Symbol(), owner});
            continue;
        }
        for (const Symbol& bank : banks) mCarried.push_back({false, bank, locate(bank), owner});
    }
    // Send must be the left operand: with posted first, a true value would short-circuit and the
    // new messages would not be tried.
    posted = Send(post) || posted;

    for (const auto& [owner, banks] : mToLoad) mLoaded[owner].insert(banks.begin(), banks.end());
    for (const auto& [owner, banks] : mToUnload) {
        // May leave an owner with an empty set, which is why RequestUnloadAll tests for empty as
        // well as for missing.
        std::set<Symbol>& loaded = mLoaded[owner];
        for (const Symbol& bank : banks) loaded.erase(bank);
    }
    mToLoad.clear();
    mToUnload.clear();
    // Banks still waiting for room are not settled yet.
    mbSettled = mCarried.empty();
    return posted;
}

} // namespace SoundSystemInternal::MainThread
