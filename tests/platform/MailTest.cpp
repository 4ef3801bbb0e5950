// Mail on this host: one mail object for the process, and every operation of the four classes answers as
// without a mail service, whenever it is called.

#include "GameEngine/platform/OHXMail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(Mail, TheOneMailObjectAnswersAsWithoutAService) {
    OHXMail* first = nullptr;
    OHXMail* returned = OHXMail::Get(&first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(returned, first);
    EXPECT_EQ(OHXMail::Get(), first);

    OHXMail& mail = *first;
    for (int pass = 0; pass < 2; ++pass) {
        mail.BeginSession();
        EXPECT_FALSE(mail.IsAvailable());
        EXPECT_FALSE(mail.IsSessionOpen());
        EXPECT_EQ(mail.GetMailboxCount(), 0);
        EXPECT_EQ(mail.CreateEmail(1), UID::kInvalidId);
        EXPECT_FALSE(mail.DeleteEmail(1));
        EXPECT_EQ(mail.FindContactByName("Ana", 0, 0), 0);
        int32_t result = 7;
        EXPECT_EQ(mail.QueryContacts(result, 0, 10, 0), 0);
        EXPECT_EQ(result, 0);
        OHXMailboxEmail* email = reinterpret_cast<OHXMailboxEmail*>(&result);
        mail.GetMailboxEmail(email, 0, 0);
        EXPECT_EQ(email, nullptr);
        EXPECT_FALSE(mail.AddContact(1, 0));
        mail.Update();
        mail.EndSession();
        ReleaseMailObjects();
    }
    EXPECT_EQ(mail.FindContact(1), nullptr);
    EXPECT_EQ(mail.FindAuthoredEmail(1), nullptr);
    mail.DeleteAuthoredEmail(1);
    std::set<int32_t> ids{4, 5};
    mail.GetContactIds(ids);
    EXPECT_TRUE(ids.empty());
    // Nothing that was asked handed out an id.
    EXPECT_EQ(mail.GetNextId(false), 1);
}

TEST(Mail, ContactsAndEMailsOfThisHostAreEmpty) {
    OHXAuthoredEmailLinux authored(3);
    EXPECT_EQ(authored.GetKind(), 3);
    authored.SetSubject("Hello");
    authored.SetBody("Body");
    EXPECT_FALSE(authored.AddRecipient(1));
    EXPECT_FALSE(authored.AttachImage(Handle<PropertySet>()));
    EXPECT_FALSE(authored.Send(0));
    EXPECT_TRUE(authored.IsEditable());
    EXPECT_FALSE(authored.IsSent());
    EXPECT_EQ(authored.miUniqueID, UID::kInvalidId);

    OHXMailboxEmailLinux received;
    EXPECT_EQ(received.GetSender(), "");
    EXPECT_EQ(received.GetBody(), "");
    EXPECT_EQ(received.GetTimeStamp(), 0);
    String name = "kept";
    EXPECT_FALSE(received.GetAttachment(0, name));
    EXPECT_EQ(name, "kept");

    OHXContactLinux contact;
    EXPECT_EQ(contact.GetName(), "");
    EXPECT_EQ(contact.miUniqueID, UID::kInvalidId);
}

namespace {

std::vector<std::string>* gDestroyed = nullptr;

struct CountedContact final : OHXContact {
    ~CountedContact() override { gDestroyed->push_back("contact"); }
    String GetName() override { return String(); }
};

struct CountedEmail final : OHXAuthoredEmail {
    CountedEmail() : OHXAuthoredEmail(1) {}
    ~CountedEmail() override { gDestroyed->push_back("email"); }
    void SetSubject(const String&) override {}
    void SetBody(const String&) override {}
    bool AddRecipient(int32_t) override { return false; }
    bool AttachImage(Handle<PropertySet>) override { return false; }
    bool Send(int32_t) override { return false; }
    bool IsSent() override { return false; }
};

// A mail object that holds what the test gives it.
struct HoldingMail final : OHXMail {
    int32_t GetMailboxCount() override { return 0; }
    int32_t CreateEmail(int32_t) override { return UID::kInvalidId; }
    bool DeleteEmail(int32_t) override { return false; }
    void GetMailboxEmail(OHXMailboxEmail*& email, int32_t, int32_t) override { email = nullptr; }
    bool AddContact(int32_t, int32_t) override { return false; }
    void Update() override {}
    void Hold() {
        mContacts[1] = std::make_unique<CountedContact>();
        mContacts[2] = std::make_unique<CountedContact>();
        mAuthoredEmails[3] = std::make_unique<CountedEmail>();
    }
};

} // namespace

TEST(Mail, AuthoredEMailsGoBeforeTheContactsTheyMayName) {
    std::vector<std::string> destroyed;
    gDestroyed = &destroyed;
    {
        HoldingMail mail;
        mail.Hold();
        EXPECT_NE(mail.FindContact(2), nullptr);
        EXPECT_NE(mail.FindAuthoredEmail(3), nullptr);
        EXPECT_EQ(OHXMail::Get()->CreateEmail(2), -1);
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"email", "contact", "contact"}));
    gDestroyed = nullptr;
}
