/*
 * Turns a bare line id into the line's text, prefix, flags or animation. The getters go through
 * Resolve, which searches the loaded language databases on each call, so a proxy caches nothing
 * and follows a change of language or database.
 */
#include "GameEngine/lang/LanguageResProxy.h"

#include "GameEngine/lang/LanguageDB.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

// The language is written only when a line and its database are found; otherwise the caller's
// value stands. Id 0 skips the search.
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

// Returns a reference, so the empty handle has to be static. It is the line's own mhAnimation,
// without the "<id>.anm" name that GetAnimationHandle would build.
const Handle<Animation>& LanguageResProxy::GetAnimation() const {
    static const Handle<Animation> kNone;
    LanguageRes* line = Resolve(nullptr, true);
    return line ? line->mhAnimation : kNone;
}

namespace {
// The text form of a proxy is its line's text in the current language.
int32_t ProxyFormatText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = static_cast<const LanguageResProxy*>(object)->GetText();
    return eMetaOp_Succeed;
}
// The state of a proxy is the line it names, whatever that line says in the current language.
int32_t ProxyStateChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    // Hands the checksum on to the id's own type. Editing or translating the line therefore leaves
    // the proxy's state unchanged.
    auto* proxy = static_cast<LanguageResProxy*>(object);
    return MetaPerformOperation(&proxy->mID, TypeDescriptionOf<uint32_t>(), nullptr, MetaOperation_StateChecksum,
                                userData);
}
} // namespace

void MetaTypeSetUp<LanguageResProxy>::Describe(MetaTypeBuilder<LanguageResProxy>& b) {
    b.Member("mID", &LanguageResProxy::mID);
    b.Operation(MetaOperation_StateChecksum, &ProxyStateChecksum);
    b.Operation(MetaOperation_FormatText, &ProxyFormatText);
}
