#include "GameEngine/lang/LanguageResProxy.h"

#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/meta/MetaRegistration.h"

LanguageRes* LanguageResProxy::Resolve(LocalizeInfo* language, bool followAlias) const {
    if (mID == 0) return nullptr;
    LanguageDB* database = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageRes(mID, &database, followAlias);
    if (line && database && language) *language = database->GetCurrentLanguageSet();
    return line;
}

String LanguageResProxy::GetText() const {
    LocalizeInfo language;
    LanguageRes* line = Resolve(&language, true);
    return line ? line->GetText(language, false) : String();
}

String LanguageResProxy::GetPrefix() const {
    LocalizeInfo language;
    LanguageRes* line = Resolve(&language, true);
    return line ? line->GetPrefix(language, false) : String();
}

uint32_t LanguageResProxy::GetFlags() const {
    LanguageRes* line = Resolve(nullptr, true);
    return line ? line->mFlags.Bits() : 0u;
}

const Handle<Animation>& LanguageResProxy::GetAnimation() const {
    static const Handle<Animation> kNone;
    LanguageRes* line = Resolve(nullptr, true);
    return line ? line->mhAnimation : kNone;
}

namespace {

int32_t ProxyFormatText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = static_cast<const LanguageResProxy*>(object)->GetText();
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<LanguageResProxy>::Describe(MetaTypeBuilder<LanguageResProxy>& b) {
    b.Member("mID", &LanguageResProxy::mID);
    b.Operation(MetaOperation_FormatText, &ProxyFormatText);
}
