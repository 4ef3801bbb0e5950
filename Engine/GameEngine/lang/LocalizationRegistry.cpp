/*
 * Keeps a two-way table between flag names and small indexes, so that a language word can store
 * each flag as one bit. Lookups use the map keyed by what the caller holds, while allocating,
 * removing and clearing change both maps together. Words store no names, so removing a flag and
 * reusing its index changes what existing words mean.
 */
#include "GameEngine/lang/LocalizationRegistry.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/resource/Handle.h"

#include <bitset>
#include <new>

int32_t LocalizationRegistry::FlagIndex(const Symbol& name) const {
    const auto found = mFlagIndexMap.find(name);
    return found == mFlagIndexMap.end() ? -1 : found->second;
}

Symbol LocalizationRegistry::FlagName(int32_t index) const {
    const auto found = mFlagIndexMapReverse.find(index);
    return found == mFlagIndexMapReverse.end() ? Symbol::EmptySymbol : found->second;
}

int32_t LocalizationRegistry::AllocateFlag(const Symbol& name) {
    const int32_t existing = FlagIndex(name);
    if (existing >= 0) return existing;

    // Indexes outside 0 .. 23 are skipped, as bitset::set throws for them. With 0, 1 and 3 taken,
    // the loop below picks 2.
    std::bitset<kLastFlagIndex + 1> taken;
    for (const auto& [flag, index] : mFlagIndexMap)
        if (index >= kFirstFlagIndex && index <= kLastFlagIndex) taken.set(size_t(index));
    for (int32_t index = kFirstFlagIndex; index <= kLastFlagIndex; ++index) {
        if (taken.test(size_t(index))) continue;
        try {
            mFlagIndexMap[name] = index;
            try {
                mFlagIndexMapReverse[index] = name;
            } catch (const std::bad_alloc&) {
                // Undo the first insert, so that a failed second one leaves no name without its
                // reverse entry.
                mFlagIndexMap.erase(name);
                return -1;
            }
        } catch (const std::bad_alloc&) {
            return -1;
        }
        return index;
    }
    return -1;
}

// A failure does not stop the loop, so later names still get their turn. `added` is never set to
// false here; the caller initialises it.
bool LocalizationRegistry::EnsureFlags(const Set<Symbol>& names, bool& added) {
    bool ok = true;
    for (const Symbol& name : names) {
        if (HasFlag(name)) continue;
        if (AllocateFlag(name) < 0)
            ok = false;
        else
            added = true;
    }
    return ok;
}

void LocalizationRegistry::RemoveFlag(int32_t index) {
    // This map is keyed by name, so the index has to be searched for by value.
    for (auto it = mFlagIndexMap.begin(); it != mFlagIndexMap.end(); ++it) {
        if (it->second == index) {
            mFlagIndexMap.erase(it);
            break;
        }
    }
    mFlagIndexMapReverse.erase(index);
}

void LocalizationRegistry::ClearFlags() {
    mFlagIndexMap.clear();
    mFlagIndexMapReverse.clear();
}

Handle<LocalizationRegistry> LocalizationRegistry::MasterHandle() {
    return Handle<LocalizationRegistry>(kMasterRegistryName);
}

void MetaTypeSetUp<LocalizationRegistry>::Describe(MetaTypeBuilder<LocalizationRegistry>& b) {
    b.Extension("locreg");
    b.Member("mFlagIndexMap", &LocalizationRegistry::mFlagIndexMap);
    b.Member("mFlagIndexMapReverse", &LocalizationRegistry::mFlagIndexMapReverse);
}
