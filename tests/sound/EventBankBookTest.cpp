/*
 * Tests the book that turns bank requests, made per owner, into load and unload messages. Requests
 * only change the book; an update posts what they amount to and keeps what the queue refuses for a
 * later update. The helper class runs one update against a real queue, then publishes, takes and
 * decodes the batch, so each Run stands for one frame. The first test compares the messages for
 * small sets of requests, the second overfills the queue.
 */
#include "GameEngine/sound/SoundMessageQueue.h"
#include "GameEngine/sound/SoundMessages.h"
#include "GameEngine/sound/mainthread/EventBankBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using SoundSystemInternal::MainThread::EventBankBook;

namespace {

// One decoded message. The three Symbols stand in payload order: bank, location, owner.
struct BankSent {
    bool mbLoad;
    Symbol mBank, mLocation, mOwner;
    bool operator==(const BankSent& o) const {
        return mbLoad == o.mbLoad && mBank == o.mBank && mLocation == o.mLocation && mOwner == o.mOwner;
    }
};

// The book over a real immediate queue of the engine's size; Take empties what the audio thread would.
class BankUpdate {
public:
    // At 40 bytes a message (a 16-byte header and three 8-byte Symbols), 1024 bytes hold 25 whole
    // messages, as 1024 / 40 = 25.6.
    BankUpdate() { mQueue.Build(1024); }

    std::vector<BankSent> Run() {
        // The book gets two callbacks. The first hands back the queue's own result, which is how
        // the book learns that a message did not fit; the second finds a bank's location and
        // returns an empty Symbol for a file that is missing.
        mBook.Update([this](const Symbol& k, const void* p, uint32_t s) { return mQueue.Post(k, p, s); },
                     [this](const Symbol& bank) { return bank == mMissing ? Symbol() : Symbol("data"); });
        std::vector<BankSent> sent;
        mQueue.Publish();
        const SoundMessageBuffer* batch = mQueue.Take();
        const uint8_t* cursor = nullptr;
        Symbol kind;
        uint32_t size = 0;
        // The cursor starts at null and Next moves it to each payload in turn. With no batch to
        // take, the result is an empty list.
        while (batch && SoundMessageQueue::Next(*batch, cursor, kind, size)) {
            Symbol fields[3];
            EXPECT_EQ(size, sizeof(fields));
            // The payload is raw bytes in the queue's buffer, so it is copied out before being
            // read as Symbols.
            std::memcpy(fields, cursor, sizeof(fields));
            sent.push_back({kind == SoundMessageKinds::Get().LoadEventBank, fields[0], fields[1], fields[2]});
        }
        return sent;
    }

    EventBankBook mBook;
    SoundMessageQueue mQueue;
    Symbol mMissing{"missing.bank"};
};

const Symbol kBankA("a.bank"), kBankB("b.bank"), kOwnerO("Owner"), kOwnerP("Other");

} // namespace

// Each case starts from a new book. What one frame asks for is netted before posting: a load
// undone in the same frame sends nothing, and a bank the owner already holds is not sent again.
TEST(EventBankBookTest, RequestsOfAFrameBecomeTheMessagesTheyLeave) {
    struct Case {
        const char* name;
        std::function<void(EventBankBook&)> before; // already sent in an earlier frame
        std::function<void(EventBankBook&)> frame;
        std::vector<BankSent> expected;
    };
    const Symbol data("data"), none;
    const Case cases[] = {
        {"load and unload in one frame", nullptr,
         [&](EventBankBook& b) {
             b.RequestLoad(kOwnerO, kBankA);
             b.RequestUnload(kOwnerO, kBankA);
         },
         {}},
        {"unload of everything held", [&](EventBankBook& b) { b.RequestLoad(kOwnerO, kBankA), b.RequestLoad(kOwnerO, kBankB); },
         [&](EventBankBook& b) {
             b.RequestUnload(kOwnerO, kBankA);
             b.RequestUnload(kOwnerO, kBankB);
         },
         {{false, none, none, kOwnerO}}},
        {"unload of part", [&](EventBankBook& b) { b.RequestLoad(kOwnerO, kBankA), b.RequestLoad(kOwnerO, kBankB); },
         [&](EventBankBook& b) { b.RequestUnload(kOwnerO, kBankA); }, {{false, kBankA, data, kOwnerO}}},
        {"two owners", nullptr,
         [&](EventBankBook& b) {
             b.RequestLoad(kOwnerO, kBankA);
             b.RequestLoad(kOwnerP, kBankA);
         },
         {{true, kBankA, data, kOwnerO}, {true, kBankA, data, kOwnerP}}},
        {"a bank already held", [&](EventBankBook& b) { b.RequestLoad(kOwnerO, kBankA); },
         [&](EventBankBook& b) { b.RequestLoad(kOwnerO, kBankA); }, {}},
        {"a missing file", nullptr, [&](EventBankBook& b) { b.RequestLoad(kOwnerO, Symbol("missing.bank")); }, {}},
        {"unload of all an owner holds", [&](EventBankBook& b) { b.RequestLoad(kOwnerO, kBankA); },
         [&](EventBankBook& b) { b.RequestUnloadAll(kOwnerO); }, {{false, none, none, kOwnerO}}},
    };
    for (const Case& c : cases) {
        BankUpdate update;
        if (c.before) {
            c.before(update.mBook);
            // The result is dropped on purpose: this run only moves the earlier requests into the
            // sent state, so that the next one shows the frame's own messages.
            update.Run();
        }
        const auto loadedBefore = update.mBook.GetLoaded();
        c.frame(update.mBook);
        std::vector<BankSent> sent = update.Run();
        std::vector<BankSent> expected = c.expected;
        // Owners go in the order of their Symbols.
        auto byOwner = [](const BankSent& a, const BankSent& b) { return a.mOwner.GetCRC() < b.mOwner.GetCRC(); };
        // A stable sort changes the order between owners only; messages of one owner keep the
        // order written in the case.
        std::stable_sort(expected.begin(), expected.end(), byOwner);
        EXPECT_EQ(sent, expected) << c.name;
        // Holds for the missing file too: the request is done with, not retried in later updates.
        EXPECT_TRUE(update.mBook.IsSettled()) << c.name;
        if (c.expected.empty() && std::string(c.name) == "load and unload in one frame") {
            EXPECT_EQ(update.mBook.GetLoaded(), loadedBefore) << c.name;
        }
    }
}

// The immediate queue holds 25 bank messages; the rest used to be dropped while the books counted them as sent.
TEST(EventBankBookTest, MessagesBeyondTheQueueWaitForTheNextUpdate) {
    BankUpdate update;
    std::vector<Symbol> banks;
    for (int i = 0; i < 60; ++i) {
        banks.emplace_back(("bank" + std::to_string(i) + ".bank").c_str());
        update.mBook.RequestLoad(kOwnerO, banks.back());
    }
    std::vector<BankSent> all;
    // 60 loads at 25 a frame take three updates, 25 + 25 + 10. The limit of five ends the loop if
    // the rest never arrives.
    for (int frame = 0; frame < 5 && all.size() < 60; ++frame) {
        std::vector<BankSent> sent = update.Run();
        EXPECT_LE(sent.size(), 25u);
        all.insert(all.end(), sent.begin(), sent.end());
        if (all.size() < 60) {
            // While loads are still waiting the book must not call itself settled.
            EXPECT_FALSE(update.mBook.IsSettled());
        }
    }
    ASSERT_EQ(all.size(), 60u);
    std::set<Symbol> seen;
    for (const BankSent& s : all) {
        EXPECT_TRUE(s.mbLoad);
        seen.insert(s.mBank);
    }
    // 60 messages with 60 different banks: carrying over neither repeats a load nor loses one.
    EXPECT_EQ(seen.size(), 60u);
    EXPECT_TRUE(update.mBook.IsSettled());
    EXPECT_TRUE(update.mBook.GetCarried().empty());
    // An unload asked for meanwhile goes after the loads it undoes.
    update.mBook.RequestUnloadAll(kOwnerO);
    std::vector<BankSent> unload = update.Run();
    // All 60 banks go with a single message, since the owner keeps none of them.
    ASSERT_EQ(unload.size(), 1u);
    EXPECT_FALSE(unload[0].mbLoad);
}
