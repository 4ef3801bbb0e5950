#include "GameEngine/platform/OHXMail.h"

OHXMail::~OHXMail() {
    mAuthoredEmails.clear();
    mContacts.clear();
}

OHXMail* OHXMail::Get(OHXMail** out) {
    // Made on first use and kept to the end of the process, so it is there for any static that outlives the
    // engine.
    static OHXMailLinux* mail = new OHXMailLinux();
    if (out) *out = mail;
    return mail;
}

OHXContact* OHXMail::FindContact(int32_t id) const {
    const auto found = mContacts.find(id);
    return found == mContacts.end() ? nullptr : found->second.get();
}

OHXAuthoredEmail* OHXMail::FindAuthoredEmail(int32_t id) const {
    const auto found = mAuthoredEmails.find(id);
    return found == mAuthoredEmails.end() ? nullptr : found->second.get();
}

void OHXMail::DeleteAuthoredEmail(int32_t id) {
    const auto found = mAuthoredEmails.find(id);
    if (found == mAuthoredEmails.end()) return;
    const std::unique_ptr<OHXAuthoredEmail> email = std::move(found->second);
    mAuthoredEmails.erase(found);
}

void OHXMail::GetContactIds(std::set<int32_t>& ids) const {
    ids.clear();
    for (const auto& [id, contact] : mContacts) ids.insert(id);
}

void ReleaseMailObjects() {
    if (OHXMail* mail = OHXMail::Get()) mail->EndSession();
}
