/*
 * Keeps a local folder equal to a manifest fetched over HTTP. Refresh stores the new manifest in
 * the meta location and fetches missing files into "Temp/", named by their MD5; Apply then has
 * SwitchTo rebuild the folder through "Temp/" and makes the pending manifest the current one.
 * mCurrent and mPending hold the two manifests, and mDigests maps each hashed file of the folder
 * to its MD5 and has to follow every change there. mState tells whether the folder was last found
 * or made to match mCurrent, and an inactive state makes Refresh ask for a switch even when the
 * manifest is unchanged.
 */
#include "GameEngine/online/SyncFsFileSystem.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/online/SyncFsManager.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceCopy.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/script/LuaCallback.h"

#include <set>
#include <vector>

namespace SyncFs {

namespace {

// A missing location or file counts as 0, so GetSize can add the answer untested.
uint64_t ResourceSize(ResourceConcreteLocation* location, const Symbol& name) {
    ResourceLocationInfo info;
    return location && location->GetResourceInfo(name, info) ? info.mSize : 0;
}

Symbol NameSymbol(std::string_view name) { return Symbol(String(name)); }

// The MD5 of zero bytes: the only digest DownloadFiles accepts for an entry of length 0 that it
// has to make.
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// The manifest's fetch stops at a cancel, like the files' fetches, and at a size past the cap.
bool OnManifestProgress(void*, int64_t received, int64_t expected) {
    // Both counts are tested: the expected size stops a large answer as soon as it is announced,
    // the received size one that grows past its announcement.
    return gCancel.load(std::memory_order_acquire) != 0 || received > Manifest::kMaxBytes ||
           expected > Manifest::kMaxBytes;
}

// Whether any entry of the digest chain starting at head carries the name (as the folder compares names).
bool ChainHasName(const FileInfo* head, const Symbol& name) {
    for (const FileInfo* entry = head; entry; entry = entry->mpNext)
        if (NameSymbol(entry->mName) == name) return true;
    return false;
}

} // namespace

FileSystem::FileSystem(ResourceDirectory* folder, const Ptr<ResourceConcreteLocation>& location, const String& name,
                       Manager* manager)
    : mName(name), mpManager(manager), mpFolder(folder), mpLocation(location) {
    // Takes up what an earlier run left in the meta location. A manifest that does not parse is
    // deleted, and the entity tag is read only along with a current manifest that did.
    const Ptr<ResourceConcreteLocation> meta = manager ? manager->MetaLocation() : nullptr;
    if (meta) {
        const Symbol current(CurrentName());
        if (meta->HasResource(current)) {
            if (mCurrent.ParseFile(meta.Get(), current)) mCurrent.mEntityTag = manager->GetEntityTag(mName);
            else meta->DeleteResource(current);
        }
        const Symbol updated(UpdatedName());
        // A fetched manifest that was not applied is loaded too, so CollectDigests still counts
        // its files when it is valid.
        if (meta->HasResource(updated) && !mPending.ParseFile(meta.Get(), updated)) meta->DeleteResource(updated);
    }
    // Sets the starting mState from names and sizes, without hashing the folder.
    Verify();
}

FileSystem::~FileSystem() = default;

String FileSystem::FileName(const Symbol& key) const { return mpLocation ? mpLocation->GetResourceName(key) : String(); }

// True means the manifest in out is ready for Apply. False covers both a failure and nothing to
// do. out points at a member of this object, so it must not be deleted or kept past it.
bool FileSystem::Refresh(Manifest** out, const String& progressFunction) {
    *out = &mCurrent;
    bool needSwitch = mState != eActive;
    if (!mCurrent.mbValid) mCurrent.mEntityTag.clear();
    const Ptr<ResourceConcreteLocation> meta = mpManager->MetaLocation();
    Map<String, String> headers = mpManager->BuildManifestHeaders(mName);
    HttpResponse response;
    // A not-modified answer is no 2xx and lands here too: nothing new to switch to.
    if (!HttpDownloadFile(mpManager->ManifestAddress(mName), meta, UpdatedName(), 0, headers, response,
                          &OnManifestProgress, nullptr))
        return false;
    // Reads back the file just downloaded; from here on the earlier content of mPending is gone.
    if (!mPending.ParseFile(meta.Get(), Symbol(UpdatedName())) || !mPending.mbValid) return false;
    // Three cases: a different manifest is to be applied; the same one over an active folder is
    // dropped again; the same one over an inactive folder is applied once more to repair it.
    if (!mPending.Equals(mCurrent)) {
        *out = &mPending;
        needSwitch = true;
    } else if (mState == eActive) {
        mPending.Clear();
        meta->DeleteResource(Symbol(UpdatedName()));
    } else {
        *out = &mPending;
        needSwitch = true;
    }
    (*out)->mEntityTag = HttpGetETag(response);
    // By now the tag has gone to whichever manifest out points at, so an unchanged one takes the
    // new tag although false is answered.
    return needSwitch && DownloadFiles(**out, progressFunction);
}

// Fetches each digest the folder lacks into "Temp/". A failure leaves the files already fetched
// there.
bool FileSystem::DownloadFiles(Manifest& manifest, const String& progressFunction) {
    ComputeDigests();
    // Content is tracked by digest, not name: a renamed file is not fetched again, and two entries
    // with the same MD5 cost one transfer.
    std::set<String> have;
    for (const auto& [key, digest] : mDigests) have.insert(digest);
    const Ptr<ResourceConcreteLocation> temp = mpManager->TempLocation();
    const uint64_t total = uint64_t(manifest.mTotalLength);
    uint64_t done = 0;
    for (const FileInfo* entry : manifest.mEntries) {
        const uint64_t length = uint64_t(int64_t(entry->mContentLength));
        const String md5(entry->mMd5);
        if (have.count(md5) == 0 && length == 0) {
            // An empty file is made, not fetched: no length would bound the answer.
            if (md5 != kEmptyMd5 || !NetworkWriteWholeFile(temp.Get(), md5, "", 0)) {
                mLastError = "ErrorFile";
                return false;
            }
            have.insert(md5);
        } else if (have.count(md5) == 0) {
            const String url(entry->mUrl);
            // Carries the bytes of the entries before this one, so that progress is told for the
            // whole manifest and not per file.
            ProgressContext context{progressFunction, done, length, total};
            Map<String, String> headers;
            HttpResponse response;
            bool ok = HttpDownloadFile(url, temp, md5, int64_t(length), headers, response, &OnProgress, &context);
            // A transfer may succeed and still yield another digest than the entry's; that case
            // alone gets a second try.
            if (ok && response.mBody != md5) {
                // What was there (or resumed) is wrong: fetch the whole file once more, from nothing (so it
                // is neither resumed nor taken as complete) and bounded by its length all the same.
                temp->DeleteResource(Symbol(md5));
                Map<String, String> again;
                response = HttpResponse();
                ok = HttpDownloadFile(url, temp, md5, int64_t(length), again, response, &OnProgress, &context) &&
                     response.mBody == md5;
            }
            if (!ok) {
                mLastError = response.mError;
                return false;
            }
            have.insert(md5);
        }
        // Counts entries that needed no transfer too. With lengths 100, 300 and 600 and the first
        // already held, the second starts at 100 of 1000.
        done += length;
    }
    return true;
}

// Runs without a progress function. False may also mean that the folder was up to date, as Refresh
// then stops the chain.
bool FileSystem::RefreshNow() {
    Manifest* manifest = nullptr;
    return Refresh(&manifest, String()) && Apply(manifest);
}

// Goes through both the folder and the manifest, since either may name a file the other lacks.
void FileSystem::InvalidateResources() {
    if (mpLocation) {
        ResourceNameSet names;
        mpLocation->GetResourceNames(names);
        for (const String& name : names) DropLoadedResource(name);
    }
    for (const FileInfo* entry : mCurrent.mEntries) DropLoadedResource(String(entry->mName));
}

// The answer is the cancel flag, read at every call. Without a function to call or a known length,
// nothing else is done.
bool FileSystem::OnProgress(void* userData, int64_t received, int64_t expected) {
    const auto* context = static_cast<const ProgressContext*>(userData);
    const bool cancel = gCancel.load(std::memory_order_acquire) != 0;
    if (!context || expected == 0 || context->mProgressFunction.empty()) return cancel;
    // A resumed transfer expects only the rest: what the partial file held counts as done.
    const double bytes = double(context->mDone) + double(context->mLength) - double(expected - received);
    // With 100 bytes done before, a length of 300, a total of 1000 and a resumed transfer that has
    // 50 of its remaining 200, bytes is 100 + 300 - 150 = 250 and the fraction 0.25. A total of 0
    // counts as complete.
    double fraction = context->mTotal != 0 ? bytes / double(context->mTotal) : 1.0;
    if (fraction < 0.0) fraction = 0.0;
    if (fraction >= 1.0) fraction = 1.0;
    // Counts go to scripts as numbers: files past 2 GB do not wrap.
    const double total = double(context->mTotal);
    const double count = bytes < 0.0 ? 0.0 : bytes;
    // The script function gets the fraction, the bytes done and the total, in this order. The call
    // is queued, not run inside the transfer.
    auto* call = new QueuedScriptCallback(context->mProgressFunction);
    call->AddArgument(&fraction, TypeDescriptionOf<double>());
    call->AddArgument(&count, TypeDescriptionOf<double>());
    call->AddArgument(&total, TypeDescriptionOf<double>());
    QueueLuaCallback(call);
    return cancel;
}

bool FileSystem::Apply(Manifest* manifest) {
    if (!manifest) return false;
    // Worked out before SwitchTo, which overwrites mCurrent. An empty manifest applied where there
    // was none is a good switch, yet the answer is false.
    const bool emptyStart = !mCurrent.mbValid && manifest->mTotalLength == 0 && manifest->mEntries.empty();
    const bool ok = SwitchTo(*manifest);
    if (manifest == &mPending) {
        const Ptr<ResourceConcreteLocation> meta = mpManager->MetaLocation();
        if (ok) {
            // The stored pending manifest takes the current one's name. The entity tag is saved
            // only after that move, so that it does not vouch for a manifest that was not stored.
            meta->DeleteResource(Symbol(CurrentName()));
            if (CopyResource(meta, UpdatedName(), meta, CurrentName(), true))
                mpManager->SetEntityTag(mName, mCurrent.mEntityTag);
        } else {
            // After a failed switch the pending manifest goes both from memory and from the meta
            // location, so the next Refresh has to fetch one again.
            mPending.Clear();
            meta->DeleteResource(Symbol(UpdatedName()));
        }
    }
    return ok && !emptyStart;
}

// Rebuilds the folder in two passes, first emptying it into "Temp/" and then filling it by digest.
// That way files can trade names without overwriting each other.
bool FileSystem::SwitchTo(const Manifest& manifest) {
    ComputeDigests();
    mDataSize = 0;
    bool ok = true;
    const Ptr<ResourceConcreteLocation> temp = mpManager->TempLocation();
    // Park what the new manifest keeps in "Temp/" under its digest; delete the rest.
    for (auto it = mDigests.begin(); ok && it != mDigests.end(); ++it) {
        const String name = FileName(it->first);
        if (name.empty()) continue;
        // Done for either branch below, since both the move and the deletion take the file out of
        // the folder.
        mpLocation->MakeWritable(it->first);
        // One parked copy per digest is enough: of two equal files the first is moved to "Temp/"
        // and the second deleted, and both names are made again from the one copy.
        if (manifest.ContainsMd5(it->second) && !temp->HasResource(Symbol(it->second)))
            ok = CopyResource(mpLocation, name, temp, it->second, true);
        else DeleteAndDrop(mpLocation.Get(), name);
    }
    // Forgotten only when everything is parked; the second pass adds each file back as it is
    // restored.
    if (ok) mDigests.clear();
    // Restore every entry from "Temp/": copies while more names share the digest, a move for the last.
    for (auto it = manifest.mDigestIndex.begin(); ok && it != manifest.mDigestIndex.end(); ++it) {
        const String digest(it->first);
        // Walks the names that share one digest. Three of them mean copy, copy, move, so "Temp/"
        // holds the content until the last name is served.
        for (const FileInfo* entry = it->second; ok && entry; entry = entry->mpNext) {
            const String name(entry->mName);
            const Symbol key(name);
            // Frees the name and unloads an object still loaded from the old content.
            if (mpLocation->HasResource(key)) DeleteAndDrop(mpLocation.Get(), name);
            ok = CopyResource(temp, digest, mpLocation, name, entry->mpNext == nullptr);
            if (ok) {
                mDataSize += uint64_t(int64_t(entry->mContentLength));
                mDigests[key] = digest;
            }
        }
    }
    // Taken over even after a failed copy; mState is then eInactive, which makes the next Refresh
    // ask for a switch. The test skips copying the current manifest onto itself.
    if (&manifest != &mCurrent) mCurrent = manifest;
    mState = ok ? eActive : eInactive;
    if (!ok) mLastError = "SyncFS: SwitchTo";
    return ok;
}

// Repairs the folder from its own files, without a download. Given a manifest of a (digest X) and
// b (digest Y) and a folder of a (X) and c (Y), a is counted, c is parked as Y and comes back as
// b, and the count of 2 makes the folder active.
bool FileSystem::Reconcile() {
    if (!mCurrent.mbValid) {
        mState = eInactive;
        return false;
    }
    ComputeDigests();
    const Ptr<ResourceConcreteLocation> temp = mpManager->TempLocation();
    size_t count = 0;
    // Renames wait until the scan is over, because a target name may still belong to a file the
    // scan has yet to move or delete.
    std::vector<const FileInfo*> parked;
    // Keys to drop are collected, as erasing from mDigests inside the loop over it would
    // invalidate the iteration.
    std::vector<Symbol> gone;
    for (const auto& [key, digest] : mDigests) {
        const String name = FileName(key);
        if (name.empty()) {
            gone.push_back(key);
            continue;
        }
        // No entry with this digest means the content is not wanted under any name.
        const FileInfo* head = mCurrent.FindByMd5(digest);
        if (!head) {
            mpLocation->MakeWritable(key);
            DeleteAndDrop(mpLocation.Get(), name);
            gone.push_back(key);
        } else if (ChainHasName(head, key)) {
            ++count;
        } else if (CopyResource(mpLocation, name, temp, digest, true)) {
            parked.push_back(head);
            gone.push_back(key);
        }
    }
    // The map follows the folder, so that a later switch parks what is really there.
    for (const Symbol& key : gone) mDigests.erase(key);
    for (const FileInfo* entry : parked) {
        const String name(entry->mName), md5(entry->mMd5);
        if (CopyResource(temp, md5, mpLocation, name, true)) {
            mDigests[Symbol(name)] = md5;
            ++count;
        }
    }
    // Too low a count, after a failed copy or with an entry's file missing, leaves the folder
    // inactive.
    mState = count == mCurrent.mEntries.size() ? eActive : eInactive;
    return mState == eActive;
}

// Compares names and sizes only and reads no file content, which keeps it cheap enough for the
// constructor.
bool FileSystem::Verify() {
    mDataSize = 0;
    if (!mpLocation) return false;
    ResourceNameSet names;
    mpLocation->GetResourceNames(names);
    // Keyed by Symbol, so manifest names are matched the way the folder matches them.
    Map<Symbol, uint64_t> lengths;
    for (const String& name : names) {
        const Symbol key(name);
        // A listed file that is gone by now fails the check.
        ResourceLocationInfo info;
        if (!mpLocation->GetResourceInfo(key, info)) return false;
        mDataSize += info.mSize;
        lengths[key] = info.mSize;
    }
    // Whole 64-bit sizes: a folder 4 GB larger than its manifest is not the manifest's.
    bool ok = mCurrent.mbValid && uint64_t(mCurrent.mTotalLength) == mDataSize &&
              mCurrent.mEntries.size() == names.size();
    // The total alone is not enough: files of 10 and 20 bytes add up to the same 30 when their
    // sizes are swapped. A negative length is refused before the cast would turn it into a huge
    // one.
    for (auto it = mCurrent.mEntries.begin(); ok && it != mCurrent.mEntries.end(); ++it) {
        const auto found = lengths.find(NameSymbol((*it)->mName));
        ok = (*it)->mContentLength >= 0 && found != lengths.end() &&
             found->second == uint64_t(int64_t((*it)->mContentLength));
    }
    mState = ok ? eActive : eInactive;
    return ok;
}

// Hashes the whole folder once in the object's life, at the first call that needs it. Later calls
// trust mDigests, so code that changes the folder must update the map as well.
void FileSystem::ComputeDigests() {
    if (mbDigestsComputed || !mpLocation) return;
    mbDigestsComputed = true;
    ResourceNameSet names;
    mpLocation->GetResourceNames(names);
    for (const String& name : names) {
        const Symbol key(name);
        const String digest = UserSpaceLocations::HashStream(mpLocation->OpenResource(key, eResourceAccess_Read, 0));
        // A file without a digest could not be matched to any entry, so it is removed and not
        // recorded.
        if (digest.empty()) {
            mpLocation->DeleteResource(key);
            continue;
        }
        mDigests[key] = digest;
    }
}

// The folder's bytes plus those already waiting in "Temp/": 500 in the folder and a wanted file of
// 200 there give 700.
uint64_t FileSystem::GetSize() {
    uint64_t size = mDataSize;
    const Ptr<ResourceConcreteLocation> temp = mpManager->TempLocation();
    // The current manifest decides which files in "Temp/" count; the pending one is used only when
    // there is no valid current one.
    const Manifest* manifest = mCurrent.mbValid ? &mCurrent : mPending.mbValid ? &mPending : nullptr;
    if (!temp || !manifest) return size;
    ResourceNameSet names;
    temp->GetResourceNames(names);
    for (const String& name : names)
        if (manifest->ContainsMd5(name)) size += ResourceSize(temp.Get(), Symbol(name));
    return size;
}

void FileSystem::Clear() {
    // Needed first, as the loop below deletes only files listed in mDigests.
    ComputeDigests();
    const Ptr<ResourceConcreteLocation> temp = mpManager->TempLocation();
    for (const auto& [key, digest] : mDigests) {
        const String name = FileName(key);
        if (name.empty()) continue;
        mpLocation->MakeWritable(key);
        // Both branches delete the file; only the first also unloads its object.
        if (temp && temp->HasResource(Symbol(digest))) DeleteAndDrop(mpLocation.Get(), name);
        else mpLocation->DeleteResource(key);
    }
    // mbDigestsComputed stays set, so the emptied folder is not hashed again. mCurrent is kept as
    // well, and the inactive state lets the next Refresh restore the same manifest.
    mDigests.clear();
    mDataSize = 0;
    mState = eInactive;
}

// Only a folder in the active state is handed to the resource framer.
void FileSystem::Retain() {
    if (mState == eActive && mpFolder) ResourceFramer::AddPendingDirectory(mpFolder);
}

// Adds the digests of both valid manifests, which are also the file names used in "Temp/". The
// caller's map is not emptied first.
void FileSystem::CollectDigests(Map<String, bool>& digests) const {
    for (const Manifest* manifest : {&mCurrent, &mPending})
        if (manifest->mbValid)
            for (const auto& [digest, head] : manifest->mDigestIndex) digests[String(digest)] = true;
}

bool FileSystem::CopyResource(const Ptr<ResourceConcreteLocation>& source, const String& sourceName,
                              const Ptr<ResourceConcreteLocation>& destination, const String& destinationName,
                              bool move) {
    // Complete copies only: a full disk keeps the source.
    return CopyResourceBetweenLocations(source, Symbol(sourceName), destination, destinationName, move);
}

// The object is dropped even when the file is not there, as it may still be loaded.
void FileSystem::DeleteAndDrop(ResourceConcreteLocation* location, const String& name) {
    const Symbol key(name);
    if (location && location->HasResource(key)) location->DeleteResource(key);
    DropLoadedResource(name);
}

void FileSystem::DropLoadedResource(const String& name) {
    if (!HandleObjectInfoTable::Exists()) return;
    // The address is made from the name alone, without a folder, so the object is found by name
    // wherever it was loaded from.
    HandleBase handle = HandleObjectInfoTable::Find(ResourceAddress(Symbol(name)));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Unload refuses locked, kept and just-used objects itself.
    if (record && record->IsLoaded()) ObjectCache::UnloadObject(handle);
}

} // namespace SyncFs
