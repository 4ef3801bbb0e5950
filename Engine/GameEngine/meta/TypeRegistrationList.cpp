/*
 * Pairs two lists by the text of their names: the entries as they were supplied, and the order in
 * which the program wants them run. Both hold bare pointers, so the names' characters must stay
 * alive until Clear. Lookup is a linear scan.
 */
#include "GameEngine/meta/TypeRegistrationList.h"

#include "GameEngine/core/Console.h"

#include <algorithm>
#include <cassert>
#include <cstring>

TypeRegistrationList::Entry TypeRegistrationList::Find(const char* name) const {
    for (const Supplied& supplied : mEntries)
        if (std::strcmp(supplied.mName, name) == 0) return supplied.mEntry;
    return nullptr;
}

bool TypeRegistrationList::Supply(const char* name, Entry entry) {
    if (!name || !entry) return false;
    if (Find(name)) {
        ConsoleMessage(0, "Meta", "The registration of \"%s\" is supplied twice\n", name);
        // The negated literal is false, so this fires whenever asserts are compiled in; without
        // them, the return below still refuses the entry and the first one stands.
        assert(!"a type's registration is supplied once");
        return false;
    }
    mEntries.push_back({name, entry});
    return true;
}

void TypeRegistrationList::Run() const {
    // Nothing marks an entry as run, so a second Run calls them all again.
    for (const char* name : mOrder)
        if (Entry entry = Find(name)) entry();
}

void TypeRegistrationList::Clear() {
    mEntries.clear();
    mOrder = {};
}

std::vector<std::string> TypeRegistrationList::Waiting() const {
    std::vector<std::string> waiting;
    for (const char* name : mOrder)
        if (!Find(name)) waiting.emplace_back(name);
    return waiting;
}

std::vector<std::string> TypeRegistrationList::Unordered() const {
    std::vector<std::string> unordered;
    for (const Supplied& supplied : mEntries)
        if (std::none_of(mOrder.begin(), mOrder.end(),
                         [&](const char* name) { return std::strcmp(name, supplied.mName) == 0; }))
            unordered.emplace_back(supplied.mName);
    return unordered;
}
