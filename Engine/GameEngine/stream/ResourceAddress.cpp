/*
 * Parses resource address texts into a scheme, a name and a pointer to an enclosing address,
 * prints them back, and resolves locator and logical addresses to concrete ones. ParseFirst picks
 * the scheme and passes the body to the parser for its form. Parents go through Intern, so equal
 * parents share one pointer and comparing pointers compares values. Resolve works from the
 * outermost parent inwards and asks the installed lookup, which therefore has to be set before
 * abstract addresses are resolved. The interned set is guarded by a lock, the lookup by an atomic
 * pointer.
 */
#include "GameEngine/stream/ResourceAddress.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "GameEngine/core/Console.h"

namespace {

// Indexed by scheme number, so the order must follow the enumeration. ParseFirst matches against
// these texts and ToString prints them, so changing one changes the address format.
const char* const kSchemeNames[eResourceScheme_Count] = {
    "", "locator", "file", "http", "logical", "oxcache", "oxarch", "bundle", "winexe", "ps3save", "memory",
};

const char* const kAddressChannel = "Resources";

// The interned address set. Elements are only added and never move, so a pointer to one is a stable
// identity until the process ends. The set is left to the static destructors: addresses still held at
// that point only point into it and free nothing.
struct InternedSet {
    std::mutex mLock;
    std::set<ResourceAddress> mAddresses;
};

// Built on the first call, so static objects elsewhere can intern addresses before main runs.
InternedSet& GetInternedSet() {
    static InternedSet set;
    return set;
}

// Only the pointer is held: the table it names must stay alive while it is installed. While this
// is null, abstract addresses resolve to the empty address.
std::atomic<const ResourceLocationLookup*> gpLocationLookup{nullptr};

// Handed out by address without being interned, so its pointer differs from that of an equal
// address in the set.
const ResourceAddress gEmptyAddress;

constexpr size_t kNoPos = String::npos;

// A start at or past the end gives an empty text, so callers may cut just behind a final
// separator.
String Sub(const String& text, size_t start, size_t count = kNoPos) {
    if (start >= text.size()) return String();
    return text.substr(start, count);
}

bool BeginsWith(const String& text, char c) { return !text.empty() && text[0] == c; }
bool EndsWith(const String& text, char c) { return !text.empty() && text[text.size() - 1] == c; }

String DropLeadingSlashes(const String& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == '/') ++i;
    return Sub(text, i);
}

Symbol NameSymbol(const String& name) { return Symbol(name.c_str()); }

} // namespace

const char* ResourceSchemeName(int32_t kind) {
    return kind >= 0 && kind < eResourceScheme_Count ? kSchemeNames[kind] : "";
}

// For these kinds the name stands alone: ToString prints scheme and name without a parent, and
// GetLocationAddress answers the empty address.
bool IsPlainNameScheme(int32_t kind) {
    return kind == eResourceScheme_Locator || kind == eResourceScheme_OxCache || kind == eResourceScheme_Ps3Save ||
           kind == eResourceScheme_Memory;
}

// For these kinds a name without a parent is a place rather than a resource, which is why GetName
// hides it.
bool IsNestingScheme(int32_t kind) {
    return kind == eResourceScheme_File || kind == eResourceScheme_Http || kind == eResourceScheme_Logical ||
           kind == eResourceScheme_OxArch || kind == eResourceScheme_Bundle || kind == eResourceScheme_WinExe;
}

// An empty text passes, so callers that need a name must test for that themselves. A colon is
// allowed.
bool IsPlainResourceName(const String& text) { return text.find_first_of("/<>*?!") == kNoPos; }

bool HasNoDoubleSlash(const String& text) { return text.find("//") == kNoPos; }

// ---------------------------------------------------------------------------------------------------------
// ResourceAddressString

ResourceAddressString::ResourceAddressString(const String& text) { ParseFirst(text, eResourceScheme_Locator); }

ResourceAddressString::ResourceAddressString(const char* text) {
    if (text) ParseFirst(String(text), eResourceScheme_Locator);
}

ResourceAddressString::ResourceAddressString(const String& text, int32_t defaultKind) {
    ParseFirst(text, defaultKind);
}

ResourceAddressString::ResourceAddressString(const char* text, int32_t defaultKind) {
    if (text) ParseFirst(String(text), defaultKind);
}

// The address parsed from "file:/a/" holds "///a/" as its name, yet answers an empty one here
// because it is a folder.
String ResourceAddressString::GetName() const {
    if (IsNestingScheme(mKind) && !mpParent) return String();
    return mName;
}

// Clears all three fields, so a parse that fails halfway leaves an empty address instead of a
// mixture.
void ResourceAddressString::Reject(const String& text) {
    ConsoleMessage(1, kAddressChannel, "Bad resource address \"%s\"", text.c_str());
    mKind = eResourceScheme_None;
    mName.clear();
    mpParent = nullptr;
}

// Gives one spelling per folder, so that equal folders intern to one entry: "/a//b/" and "a/b/"
// both become "///a/b/".
String ResourceAddressString::NormalizePath(const String& path) {
    String result("///");
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        size_t end = path.find('/', i);
        if (end == kNoPos) {
            result += Sub(path, i);
            break;
        }
        result += Sub(path, i, end - i);
        result += '/';
        i = end;
    }
    return result;
}

// Fills this object from the first address in the text and returns what it did not use, the pieces
// after '!', so that an enclosing archive or bundle can take its own name from them. A bad address
// is reported and leaves the scheme at none.
String ResourceAddressString::ParseFirst(const String& input, int32_t defaultKind) {
    mKind = eResourceScheme_None;
    mName.clear();
    mpParent = nullptr;
    if (input.empty()) return String();

    const size_t bang = input.find('!');
    const size_t colon = input.find(':');
    // A bare name is taken whole, without the character check that names in the other forms get.
    if (bang == kNoPos && colon == kNoPos && input[0] != '/' && input[0] != '\\') {
        mKind = defaultKind;
        mName = input;
        return String();
    }

    // Lets Windows paths go through the same parsers. The length does not change, so the positions
    // found above stay valid, and messages still show the input as given.
    String text(input);
    for (char& c : text)
        if (c == '\\') c = '/';
    const String head = bang == kNoPos ? text : Sub(text, 0, bang);
    String rest = bang == kNoPos ? String() : Sub(text, bang + 1);

    // A colon behind the '!' belongs to the inner name: "pack!a:b" has no scheme, its head is
    // "pack" and its rest "a:b".
    if (colon == kNoPos || (bang != kNoPos && colon > bang)) {
        if (BeginsWith(head, '/')) {
            if (!ParseAbsolutePath(head)) Reject(input);
        } else if (!head.empty() && IsPlainResourceName(head)) {
            mKind = defaultKind;
            mName = head;
        } else
            Reject(input);
        return rest;
    }

    // Refuses an empty scheme or an empty body. This also guarantees that a character follows the
    // colon, which the drive test below reads.
    if (colon == 0 || colon == head.size() - 1) {
        Reject(input);
        return rest;
    }

    const String scheme = Sub(head, 0, colon);
    int32_t kind = eResourceScheme_None;
    for (int32_t k = eResourceScheme_Locator; k < eResourceScheme_Count; ++k) {
        if (scheme == kSchemeNames[k]) {
            kind = k;
            break;
        }
    }

    // An unknown word before the colon is a drive when a slash follows: "C:/data/a.bin" becomes
    // file "a.bin" in "///C:/data/". Otherwise the colon is part of a name, so "a:b" is kept whole
    // under the default scheme.
    if (kind == eResourceScheme_None) {
        if (text[colon + 1] == '/') {
            if (!ParseDrivePath(text)) Reject(input);
        } else if (defaultKind != eResourceScheme_None) {
            mKind = defaultKind;
            mName = head;
        } else
            Reject(input);
        return rest;
    }

    const String after = Sub(head, colon + 1);
    switch (kind) {
    case eResourceScheme_Locator:
    case eResourceScheme_OxCache:
    case eResourceScheme_Ps3Save:
    case eResourceScheme_Memory: {
        String name = DropLeadingSlashes(after);
        if (!name.empty() && IsPlainResourceName(name)) {
            mKind = kind;
            mName = name;
        } else
            Reject(input);
        return rest;
    }
    case eResourceScheme_File:
        if (!ParseFile(after)) Reject(input);
        return rest;
    case eResourceScheme_Http:
        if (!ParseHttp(after)) Reject(input);
        return rest;
    case eResourceScheme_Logical:
        if (!ParseLogical(after)) Reject(input);
        return rest;
    case eResourceScheme_WinExe:
        // Without a '!' the address is the executable itself. With one, the executable becomes the
        // parent and the next piece the name: "winexe:app!icon" is "icon" inside "app".
        if (rest.empty()) {
            mKind = kind;
            mName = after;
            return rest;
        }
        mpParent = ResourceAddress::Intern(ResourceAddress(kind, NameSymbol(after), nullptr));
        mKind = kind;
        TakeNameFromRest(rest, input);
        return rest;
    default: { // archives and bundles: the inner address names the container file
        // The inner parse gets all the remaining text, since nested containers each use up one
        // piece. In "bundle:oxarch:file:/a/p!q!r" the file is "p", the oxarch level takes "q" and
        // returns "r", and the bundle level takes "r".
        ResourceAddressString inner;
        String innerRest = inner.ParseFirst(Sub(text, colon + 1), eResourceScheme_Locator);
        // The inner parse has already reported the error, and this object is still empty from the
        // reset at the top.
        if (inner.mKind == eResourceScheme_None) return innerRest;
        const ResourceAddress* pInner = ResourceAddress::Intern(inner.ToAddress());
        mKind = kind;
        // No piece left for a name: the address is the container itself, with a parent and no
        // name.
        if (innerRest.empty()) {
            mpParent = pInner;
            return innerRest;
        }
        // A nameless container address goes between the file and the resource, so all resources of
        // one container share the same parent pointer.
        mpParent = ResourceAddress::Intern(ResourceAddress(kind, Symbol(), pInner));
        TakeNameFromRest(innerRest, input);
        return innerRest;
    }
    }
}

// Takes the piece up to the next '!' and leaves the remainder in rest for the enclosing level.
void ResourceAddressString::TakeNameFromRest(String& rest, const String& text) {
    if (BeginsWith(rest, '!')) {
        ConsoleMessage(1, kAddressChannel, "Bad resource address \"%s\": empty resource name", text.c_str());
        mName.clear();
        // Emptying rest keeps an enclosing level from taking its name out of the malformed text.
        rest.clear();
        return;
    }
    const size_t bang = rest.find('!');
    if (bang == kNoPos) {
        mName = rest;
        rest.clear();
    } else {
        mName = Sub(rest, 0, bang);
        rest = Sub(rest, bang + 1);
    }
}

// A colon means a drive or a host's share and needs text before it and a slash after it. Without a
// colon the path must be absolute, so "file:a.txt" is refused.
bool ResourceAddressString::ParseFile(const String& path) {
    const size_t colon = path.find(':');
    if (colon == kNoPos) return BeginsWith(path, '/') && ParseAbsolutePath(path);
    return colon != 0 && colon + 1 < path.size() && path[colon + 1] == '/' && ParseDrivePath(path);
}

// The path must contain a slash, which both callers ensure. A final slash means a folder;
// otherwise the last part is the file, so "/a/b.x" becomes "b.x" in "///a/".
bool ResourceAddressString::ParseAbsolutePath(const String& path) {
    if (EndsWith(path, '/')) {
        SetFolder(NormalizePath(path));
        return true;
    }
    const size_t slash = path.rfind('/');
    const String file = Sub(path, slash + 1);
    if (!IsPlainResourceName(file)) return false;
    SetNested(eResourceScheme_File, file, NormalizePath(Sub(path, 0, slash + 1)));
    return true;
}

bool ResourceAddressString::ParseDrivePath(const String& text) {
    const size_t colon = text.find(':');
    if (colon == kNoPos || colon == 0) return false;
    String drive = Sub(text, 0, colon);
    String prefix;
    // Spellings of one drive get the same prefix: "C:" and "///C:" both give "///C:". A host with
    // a share, such as "//host/share:", keeps two slashes; a further part after the share is
    // refused.
    if (drive.find('/') == kNoPos) {
        prefix = "///" + drive + ":";
    } else {
        drive = DropLeadingSlashes(drive);
        const size_t first = drive.find('/');
        if (drive.empty()) return false;
        if (first != kNoPos && (first == drive.size() - 1 || drive.find('/', first + 1) != kNoPos)) return false;
        // A drive letter, or a host and a share.
        prefix = (first == kNoPos ? "///" : "//") + drive + ":";
    }

    const String path = Sub(text, colon + 1);
    if (EndsWith(path, '/')) {
        SetFolder(prefix + path);
        return true;
    }
    // Found in every case, because the callers let through only text with a slash right after the
    // first colon.
    const size_t slash = path.rfind('/');
    const String folder = Sub(path, 0, slash + 1);
    const String file = Sub(path, slash + 1);
    // Double slashes in a file's folder are refused here, whereas NormalizePath would collapse
    // them.
    if (!IsPlainResourceName(file) || !HasNoDoubleSlash(folder)) return false;
    SetNested(eResourceScheme_File, file, prefix + folder);
    return true;
}

bool ResourceAddressString::ParseLogical(const String& path) {
    const String body = DropLeadingSlashes(path);
    const size_t first = body.find('/');
    // The body must start with a name in angle brackets followed by a slash. The order matters:
    // the tests on first and on the size make the character reads valid.
    if (first == kNoPos || first == 0 || body.size() <= 3 || body[0] != '<' || body[first - 1] != '>') return false;
    if (EndsWith(body, '/')) {
        mKind = eResourceScheme_Logical;
        mName = body;
        mpParent = nullptr;
        ResourceAddress::Intern(ToAddress());
        return true;
    }
    const size_t slash = body.rfind('/');
    const String location = Sub(body, 0, slash + 1);
    const String file = Sub(body, slash + 1);
    if (!IsPlainResourceName(file) || !HasNoDoubleSlash(location)) return false;
    // "<data>/x/y.z" becomes "y.z" with the parent "<data>/x/", itself a logical address that
    // Resolve can look up.
    SetNested(eResourceScheme_Logical, file, location);
    return true;
}

// The text behind the scheme stays one name, its two slashes included, and is not split into
// folder and file.
bool ResourceAddressString::ParseHttp(const String& path) {
    if (path.size() <= 2 || path[0] != '/' || path[1] != '/') return false;
    mKind = eResourceScheme_Http;
    mName = path;
    mpParent = nullptr;
    return true;
}

// Interning the folder here creates the same entry that SetNested finds as the parent of a file in
// it.
void ResourceAddressString::SetFolder(const String& folder) {
    mKind = eResourceScheme_File;
    mName = folder;
    mpParent = nullptr;
    ResourceAddress::Intern(ToAddress());
}

// The parent gets the same scheme as the child and ends in a slash, so ToString can join the two
// without a separator.
void ResourceAddressString::SetNested(int32_t kind, const String& name, const String& parentName) {
    mKind = kind;
    mName = name;
    mpParent = ResourceAddress::Intern(ResourceAddress(kind, NameSymbol(parentName), nullptr));
}

// Only a place that can hold resources accepts a name; any other address is reported and gives an
// empty result.
ResourceAddressString ResourceAddressString::Assign(const String& name) const {
    const ResourceAddress address = ToAddress();
    if (!address.IsLocationAddress()) {
        ConsoleMessage(1, kAddressChannel, "Not a location address: %s", address.ToString().c_str());
        return ResourceAddressString();
    }
    return ResourceAddressString(mKind, name, ResourceAddress::Intern(address));
}

// ---------------------------------------------------------------------------------------------------------
// ResourceAddress

ResourceAddress::ResourceAddress(const ResourceAddressString& address)
    : mKind(address.GetKind()), mName(NameSymbol(address.GetRawName())), mpParent(address.GetParent()) {}

ResourceAddress::ResourceAddress(const String& text) : ResourceAddress(ResourceAddressString(text)) {}

ResourceAddress::ResourceAddress(const char* text) {
    if (text) *this = ResourceAddress(ResourceAddressString(String(text)));
}

ResourceAddress::ResourceAddress(const String& text, int32_t defaultKind)
    : ResourceAddress(ResourceAddressString(text, defaultKind)) {}

ResourceAddress::ResourceAddress(const char* text, int32_t defaultKind) {
    if (text) *this = ResourceAddress(ResourceAddressString(String(text), defaultKind));
}

Symbol ResourceAddress::GetName() const {
    if (IsNestingScheme(mKind) && !mpParent) return Symbol();
    return mName;
}

// A container address has no name but does have a parent, so it is not empty.
bool ResourceAddress::IsEmpty() const {
    return mKind == eResourceScheme_None || (mName == Symbol() && !mpParent);
}

// Decides what counts as a duplicate in the interned set. Parents compare by pointer, which is
// right only because they are interned, and makes the order differ between runs. std::less is used
// because a plain < on unrelated pointers has no guaranteed order.
bool ResourceAddress::operator<(const ResourceAddress& other) const {
    if (mKind != other.mKind) return mKind < other.mKind;
    if (mName != other.mName) return mName < other.mName;
    return std::less<const ResourceAddress*>()(mpParent, other.mpParent);
}

String ResourceAddress::ToString() const {
    if (mKind < eResourceScheme_Locator || mKind > eResourceScheme_Memory) return String();
    if (IsPlainNameScheme(mKind) || !mpParent) return String(kSchemeNames[mKind]) + ":" + mName.AsString();
    if (mName == Symbol()) return String(kSchemeNames[mKind]) + ":" + mpParent->ToString();
    const int32_t parentKind = mpParent->mKind;
    const bool direct = mKind == eResourceScheme_File || mKind == eResourceScheme_Http ||
                        (mKind == eResourceScheme_Logical &&
                         (parentKind == eResourceScheme_File || parentKind == eResourceScheme_Http ||
                          parentKind == eResourceScheme_Logical));
    return mpParent->ToString() + (direct ? "" : "!") + mName.AsString();
}

// One locator or logical address anywhere in the parent chain makes the whole address abstract.
bool ResourceAddress::IsConcrete() const {
    for (const ResourceAddress* p = this; p; p = p->mpParent)
        if (p->mKind == eResourceScheme_Locator || p->mKind == eResourceScheme_Logical) return false;
    return true;
}

// Tells whether a name can be placed inside this address. Folders and executables are a name
// without a parent; archives and bundles are a parent without a name.
bool ResourceAddress::IsLocationAddress() const {
    const bool hasName = mName != Symbol();
    switch (mKind) {
    case eResourceScheme_File:
    case eResourceScheme_WinExe:
    case eResourceScheme_Ps3Save:
        return !mpParent && hasName;
    case eResourceScheme_OxArch:
    case eResourceScheme_Bundle:
        return mpParent && !hasName;
    default:
        return false;
    }
}

// Returns an address that is already concrete unchanged, and an empty one when a lookup fails at
// any level.
ResourceAddress ResourceAddress::Resolve() const {
    const bool abstractKind = mKind == eResourceScheme_Locator || mKind == eResourceScheme_Logical;
    if (!abstractKind && (!mpParent || mpParent->IsConcrete())) return *this;

    if (mpParent) {
        const ResourceAddress parent = mpParent->Resolve();
        if (parent.IsEmpty()) return ResourceAddress();
        // A logical file takes the scheme of the place its folder resolved to, for example file;
        // other kinds keep their own.
        const int32_t kind = mKind == eResourceScheme_Logical ? parent.mKind : mKind;
        return ResourceAddress(kind, mName, Intern(parent));
    }

    // Loaded once, so the function tested and the function called come from the same table even if
    // another thread replaces it meanwhile.
    const ResourceLocationLookup* pLookup = gpLocationLookup.load(std::memory_order_acquire);
    ResourceAddress location;
    if (mKind == eResourceScheme_Locator) {
        if (!pLookup || !pLookup->mpLocateConcrete || !pLookup->mpLocateConcrete(mName, location))
            return ResourceAddress();
        // The lookup supplies only the place; the name is kept and the scheme comes from that
        // place.
        return ResourceAddress(location.mKind, mName, Intern(location));
    }
    // Without a parent the name is itself a location, so the lookup's answer is the complete
    // result.
    if (mKind == eResourceScheme_Logical) {
        if (!pLookup || !pLookup->mpFindConcreteByName || !pLookup->mpFindConcreteByName(mName, location))
            return ResourceAddress();
        return location;
    }
    return ResourceAddress();
}

ResourceAddress ResourceAddress::Assign(const Symbol& name) const {
    if (!IsLocationAddress()) {
        ConsoleMessage(1, kAddressChannel, "Not a location address: %s", ToString().c_str());
        return ResourceAddress();
    }
    return ResourceAddress(mKind, name, Intern(*this));
}

// Makes this address the parent of a nameless one, the form IsLocationAddress accepts for archives
// and bundles, so Assign can then name a resource in it.
ResourceAddress ResourceAddress::MakeContainerAddress(int32_t kind) const {
    if (IsEmpty()) return ResourceAddress();
    return ResourceAddress(kind, Symbol(), Intern(*this));
}

const ResourceAddress* ResourceAddress::GetLocationAddress() const {
    const ResourceAddress resolved = Resolve();
    if (resolved.mKind == eResourceScheme_None || IsPlainNameScheme(resolved.mKind)) return &gEmptyAddress;
    const ResourceAddress* p = &resolved;
    while (p->mpParent && p->mName != Symbol()) p = p->mpParent;
    // The climb may have stopped at the local copy, so interning is what gives the caller a
    // pointer that outlives this call.
    return Intern(*p);
}

// With scheme none the text may carry its own scheme and counts as a locator otherwise. With any
// other scheme, the text is the part after the colon.
ResourceAddress ResourceAddress::FromKindAndText(int32_t kind, const String& text, bool resolve) {
    if (kind < eResourceScheme_None || kind >= eResourceScheme_Count) return ResourceAddress();
    ResourceAddress result;
    if (kind == eResourceScheme_None)
        result = ResourceAddress(text, eResourceScheme_Locator);
    else {
        result = ResourceAddress(String(kSchemeNames[kind]) + ":" + text, eResourceScheme_Locator);
        // A rejected text leaves the scheme at none, which fails this test.
        if (result.mKind != kind) return ResourceAddress();
    }
    if (resolve && !result.IsConcrete()) result = result.Resolve();
    return result;
}

// Inserting an equal address finds the existing element, so equal addresses give equal pointers.
// The mutex is not recursive: nothing that runs during the insertion, operator< included, may
// intern.
const ResourceAddress* ResourceAddress::Intern(const ResourceAddress& address) {
    InternedSet& set = GetInternedSet();
    std::lock_guard<std::mutex> lock(set.mLock);
    return &*set.mAddresses.insert(address).first;
}

const ResourceAddress& ResourceAddress::Empty() { return gEmptyAddress; }

// Builds the set ahead of its first real use; calling it again does nothing.
void ResourceAddress::InitializeInternedSet() { GetInternedSet(); }

void ResourceAddress::ShutdownInternedSet() {
    // Interned pointers stay valid until the process ends: addresses held by objects that outlive the
    // resource system still compare and print safely.
}

uint32_t ResourceAddress::InternedCount() {
    InternedSet& set = GetInternedSet();
    std::lock_guard<std::mutex> lock(set.mLock);
    return static_cast<uint32_t>(set.mAddresses.size());
}

// The release store pairs with the acquire loads, so a thread that sees the new pointer also sees
// the table filled in before this call. Null removes the lookup.
void ResourceAddress::SetLocationLookup(const ResourceLocationLookup* pLookup) {
    gpLocationLookup.store(pLookup, std::memory_order_release);
}

const ResourceLocationLookup* ResourceAddress::GetLocationLookup() {
    return gpLocationLookup.load(std::memory_order_acquire);
}
