#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/UID.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

// The in-game mail family: the mail service, its contacts, e-mails being written and e-mails received. Each
// class is an interface whose platform subclass supplies the operations. This host has no mail service: its
// subclasses (the ...Linux classes below) send nothing and hold no contact or mailbox message, and every
// operation answers nothing, false, 0, the invalid id, null or the empty text.

class OHXContact;
class OHXAuthoredEmail;
class OHXMailboxEmail;

class OHXMail : public UID::Generator {
public:
    OHXMail() = default;
    // Deletes the authored e-mails, then the contacts.
    ~OHXMail() override;
    OHXMail(const OHXMail&) = delete;
    OHXMail& operator=(const OHXMail&) = delete;

    // The process-wide mail object; out receives it as well when given.
    static OHXMail* Get(OHXMail** out = nullptr);

    // A host without a mail service has no session to open or close.
    virtual void BeginSession() {}
    // Called once by the engine's shutdown.
    virtual void EndSession() {}
    virtual bool IsAvailable() { return false; }
    virtual bool IsSessionOpen() { return false; }
    virtual int32_t GetMailboxCount() = 0;
    // The id of a new e-mail of the kind, or UID::kInvalidId.
    virtual int32_t CreateEmail(int32_t kind) = 0;
    virtual bool DeleteEmail(int32_t id) = 0;
    virtual int32_t FindContactByName(const String& name, int32_t first, int32_t flags) {
        (void)name, (void)first, (void)flags;
        return 0;
    }
    // result is emptied; answers the number of contacts found.
    virtual int32_t QueryContacts(int32_t& result, int32_t first, int32_t count, int32_t flags) {
        (void)first, (void)count, (void)flags;
        result = 0;
        return 0;
    }
    // The mailbox message at the index, or null.
    virtual void GetMailboxEmail(OHXMailboxEmail*& email, int32_t index, int32_t flags) = 0;
    virtual bool AddContact(int32_t contactId, int32_t flags) = 0;
    virtual void Update() = 0;

    OHXContact* FindContact(int32_t id) const;
    OHXAuthoredEmail* FindAuthoredEmail(int32_t id) const;
    void DeleteAuthoredEmail(int32_t id);
    // Empties ids, then adds every contact id (ascending).
    void GetContactIds(std::set<int32_t>& ids) const;

protected:
    // Owning standard maps, not described Map<int,Ptr<...>> members: the mail objects have no type
    // description and are never streamed, so nothing would read the descriptions.
    std::map<int32_t, std::unique_ptr<OHXContact>> mContacts;
    std::map<int32_t, std::unique_ptr<OHXAuthoredEmail>> mAuthoredEmails;
    int32_t mState = 0;
};

class OHXAuthoredEmail : public UID::Owner {
public:
    explicit OHXAuthoredEmail(int32_t kind) : mKind(kind) {}
    int32_t GetKind() const { return mKind; }

    virtual void SetSubject(const String& text) = 0;
    virtual void SetBody(const String& text) = 0;
    virtual bool AddRecipient(int32_t contactId) = 0;
    virtual bool AttachImage(Handle<PropertySet> image) = 0;
    virtual bool Send(int32_t flags) = 0;
    virtual bool IsEditable() { return true; }
    virtual bool IsSent() = 0;

private:
    int32_t mKind;
};

class OHXMailboxEmail : public UID::Owner {
public:
    virtual String GetSender() = 0;
    virtual String GetBody() = 0;
    virtual int32_t GetTimeStamp() = 0;
    virtual bool GetAttachment(int32_t index, String& name) = 0;
};

class OHXContact : public UID::Owner {
public:
    virtual String GetName() = 0;

    PropertySet& GetProperties() { return mProperties; }

private:
    PropertySet mProperties;
    [[maybe_unused]] int32_t mState = 0; // the contact's state word; no host here tracks one
};

// ---- This host: no mail service ------------------------------------------------------------------------------

class OHXMailLinux final : public OHXMail {
public:
    int32_t GetMailboxCount() override { return 0; }
    int32_t CreateEmail(int32_t) override { return UID::kInvalidId; }
    bool DeleteEmail(int32_t) override { return false; }
    void GetMailboxEmail(OHXMailboxEmail*& email, int32_t, int32_t) override { email = nullptr; }
    bool AddContact(int32_t, int32_t) override { return false; }
    void Update() override {}
};

class OHXAuthoredEmailLinux final : public OHXAuthoredEmail {
public:
    explicit OHXAuthoredEmailLinux(int32_t kind) : OHXAuthoredEmail(kind) {}
    void SetSubject(const String&) override {}
    void SetBody(const String&) override {}
    bool AddRecipient(int32_t) override { return false; }
    bool AttachImage(Handle<PropertySet>) override { return false; }
    bool Send(int32_t) override { return false; }
    bool IsSent() override { return false; }
};

class OHXMailboxEmailLinux final : public OHXMailboxEmail {
public:
    String GetSender() override { return String(); }
    String GetBody() override { return String(); }
    int32_t GetTimeStamp() override { return 0; }
    bool GetAttachment(int32_t, String&) override { return false; }
};

class OHXContactLinux final : public OHXContact {
public:
    String GetName() override { return String(); }
};

// The engine's shutdown: ends the mail object's session.
void ReleaseMailObjects();
