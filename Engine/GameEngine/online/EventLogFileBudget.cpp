#include "GameEngine/online/EventLogFileBudget.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

constexpr const char* kBudgetChannel = "Network";
constexpr const char* kBudgetUserLocation = "<User>/";

std::atomic<EventLogFileBudget*> gpBudget{nullptr};

} // namespace

std::mutex& EventLogFileBudget::LifetimeLock() {
    static std::mutex lock;
    return lock;
}

EventLogFileBudget* EventLogFileBudget::Get() { return gpBudget.load(); }

void EventLogFileBudget::Create() {
    const Locked<std::mutex> lock(LifetimeLock());
    if (gpBudget.load() == nullptr) gpBudget.store(new EventLogFileBudget());
}

void EventLogFileBudget::Destroy() {
    const Locked<std::mutex> lock(LifetimeLock());
    EventLogFileBudget* budget = gpBudget.exchange(nullptr);
    if (budget == nullptr) return;
    budget->FlushFileList();
    delete budget;
}

double EventLogFileBudget::Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool EventLogFileBudget::IsEnabled() {
    const Locked<std::recursive_mutex> lock(mLock);
    return mbEnabled;
}

bool EventLogFileBudget::Init(int32_t quota, const std::vector<String>& baseNames, const String& currentBase) {
    const Locked<std::recursive_mutex> lock(mLock);
    mQuota = quota;
    mpUser = ResourceConcreteLocation::FindByName(Symbol(kBudgetUserLocation));
    if (!mpUser) return false;
    for (const String& base : baseNames) mBaseNames.insert(base);
    mProtectedName = currentBase + ".estore";
    mProtectedPrefix = currentBase + "_";
    if (mbEnabled) Rescan();
    Set<String> list;
    if (!ReadFileList(list)) {
        // Absent or unreadable: an empty list takes its place.
        list.clear();
        if (!WriteFileList(list)) {
            ConsoleMessage(0, kBudgetChannel, "The event file list \"%s\" cannot be written", kFileName);
            return false;
        }
    }
    mbEnabled = true;
    mLastListWrite = Now();
    Rescan();
    return true;
}

bool EventLogFileBudget::ReadFileList(Set<String>& list) {
    if (!mpUser || !mpUser->HasResource(Symbol(kFileName))) return false;
    Ptr<DataStream> stream = mpUser->OpenResource(Symbol(kFileName), eResourceAccess_Read, 0);
    if (!stream) return false;
    PropertySet* read = PropertySet::ReadFromStream(stream);
    if (read == nullptr) return false;
    const Set<String>* stored = read->GetKeyValuePtr<Set<String>>(Symbol(kFileListKey), false);
    if (stored != nullptr) list = *stored;
    delete read;
    return true;
}

bool EventLogFileBudget::WriteFileList(const Set<String>& list) {
    if (!mpUser) return false;
    PropertySet set;
    set.SetKeyValue<Set<String>>(Symbol(kFileListKey), list, true);
    const Ptr<DataStream> bytes = set.WriteToStream();
    if (!bytes) return false;
    // The file stream replaces the old list only once the new one is whole.
    const Ptr<DataStream> output =
        ResourceConcreteLocation::OpenResourceStream(mpUser.Get(), String(kFileName), eResourceAccess_Write);
    return output && ResourceConcreteLocation::CopyWhole(bytes, output);
}

void EventLogFileBudget::Rescan() {
    mTotal = 0;
    mFiles.clear();
    if (!mpUser) return;
    for (const String& base : mBaseNames) {
        for (const char* extension : {"*.estore", "*.epage"}) {
            ResourceNameSet names;
            mpUser->GetResourceNames(names, base + extension);
            for (const String& name : names) {
                ResourceLocationInfo info;
                if (!mpUser->GetResourceInfo(Symbol(name), info)) continue;
                EventLogFileRecord record;
                record.mName = name;
                record.mSize = int32_t(std::min<uint64_t>(info.mSize, INT32_MAX));
                record.mFileTime = info.mModified;
                mTotal += record.mSize;
                mFiles.push_back(record);
            }
        }
    }
    // Session names carry their start time in a fixed number of digits: by name is oldest first.
    mFiles.sort([](const EventLogFileRecord& a, const EventLogFileRecord& b) {
        return std::lexicographical_compare(a.mName.begin(), a.mName.end(), b.mName.begin(), b.mName.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
}

void EventLogFileBudget::PurgeUploaded() {
    const Locked<std::recursive_mutex> lock(mLock);
    if (!mbEnabled) return;
    Set<String> list;
    if (ReadFileList(list)) {
        for (const String& name : list)
            if (name != mProtectedName && mpUser->HasResource(Symbol(name))) mpUser->DeleteResource(Symbol(name));
        WriteFileList(Set<String>());
    }
    Rescan();
}

void EventLogFileBudget::Update() { UpdateAt(Now()); }

void EventLogFileBudget::UpdateAt(double nowSeconds) {
    const Locked<std::recursive_mutex> lock(mLock);
    if (!mbEnabled || mPending.empty()) return;
    // Measured from the last write, not the last call: called every frame, the list must still be written.
    if (nowSeconds - mLastListWrite < kFlushIntervalSeconds) return;
    if (FlushFileList()) mLastListWrite = nowSeconds;
}

bool EventLogFileBudget::FlushFileList() {
    const Locked<std::recursive_mutex> lock(mLock);
    if (!mbEnabled || mPending.empty()) return false;
    Set<String> list;
    if (!ReadFileList(list)) list.clear();
    for (const String& name : mPending) list.insert(name);
    if (!WriteFileList(list)) {
        ConsoleMessage(0, kBudgetChannel, "The event file list \"%s\" cannot be written", kFileName);
        return false;
    }
    mPending.clear();
    return true;
}

bool EventLogFileBudget::IsProtected(const String& name) const {
    if (name == mProtectedName) return true;
    return !mProtectedPrefix.empty() && name.size() > mProtectedPrefix.size() &&
           name.compare(0, mProtectedPrefix.size(), mProtectedPrefix) == 0;
}

bool EventLogFileBudget::MakeRoom(const String& name, int32_t size) {
    const Locked<std::recursive_mutex> lock(mLock);
    if (!mbEnabled) return false;
    for (auto it = mFiles.begin(); it != mFiles.end() && int64_t(mQuota) < mTotal + size;) {
        if (it->mName == name || IsProtected(it->mName)) {
            ++it;
            continue;
        }
        if (mpUser->DeleteResource(Symbol(it->mName)) || !mpUser->HasResource(Symbol(it->mName))) {
            mTotal -= it->mSize;
            it = mFiles.erase(it);
        } else {
            ++it;
        }
    }
    return int64_t(mQuota) >= mTotal + size;
}

bool EventLogFileBudget::RecordWrite(const String& name, int32_t size) {
    const Locked<std::recursive_mutex> lock(mLock);
    if (!mbEnabled) return false;
    auto it = std::find_if(mFiles.begin(), mFiles.end(), [&](const EventLogFileRecord& r) { return r.mName == name; });
    EventLogFileRecord record;
    record.mName = name;
    if (it != mFiles.end()) {
        mTotal -= it->mSize;
        mFiles.erase(it);
    }
    record.mSize = size;
    mTotal += size;
    mFiles.push_back(record);
    return true;
}

void EventLogFileBudget::AddPending(const String& name) {
    const Locked<std::recursive_mutex> lock(mLock);
    mPending.insert(name);
}

int32_t EventLogFileBudget::GetTotal() {
    const Locked<std::recursive_mutex> lock(mLock);
    return int32_t(std::min<int64_t>(mTotal, INT32_MAX));
}

std::vector<String> EventLogFileBudget::TrackedNames() {
    const Locked<std::recursive_mutex> lock(mLock);
    std::vector<String> names;
    for (const EventLogFileRecord& record : mFiles) names.push_back(record.mName);
    return names;
}

Set<String> EventLogFileBudget::PendingNames() {
    const Locked<std::recursive_mutex> lock(mLock);
    return mPending;
}
