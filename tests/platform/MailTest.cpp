// Mail on this host: one mail object for the process, and every operation of the four classes answers as
// without a mail service, whenever it is called.

#include "GameEngine/platform/OHXMail.h"

#include <gtest/gtest.h>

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
