#pragma once

#include "GameEngine/meta/MetaTypeName.h"

#include <span>
#include <string>
#include <vector>

struct MetaClassDescription;

template <class T>
MetaClassDescription* TypeDescriptionOf();

// One step of start-up registration whose types belong to many groups: each group supplies what registers
// its own types, under their registered names, and the program gives the order of the names (the order a
// step publishes in is part of what the engine has always done). The lower group that runs the step knows
// neither the types nor their groups.
class TypeRegistrationList {
public:
    using Entry = void (*)();

    // Supplies the entry under a name; a second entry under one name is a fault and is refused.
    bool Supply(const char* name, Entry entry);
    // T's description, under T's registered name.
    template <class T>
    bool SupplyType() {
        return Supply(MetaDescriptionNameOf<T>(), &PublishType<T>);
    }

    // The program's order of the names (a static list); an empty list takes the order away.
    void SetOrder(std::span<const char* const> order) { mOrder = order; }
    // Runs the entry of every name in the order; a name without an entry is skipped.
    void Run() const;
    // Takes every entry and the order away (shutdown, tests).
    void Clear();

    // The names of the order that have no entry, and the names supplied that the order leaves out: both
    // empty once every group and the program agree.
    std::vector<std::string> Waiting() const;
    std::vector<std::string> Unordered() const;

private:
    template <class T>
    static void PublishType() {
        TypeDescriptionOf<T>();
    }
    Entry Find(const char* name) const;

    struct Supplied {
        const char* mName;
        Entry mEntry;
    };
    std::vector<Supplied> mEntries;
    std::span<const char* const> mOrder;
};
