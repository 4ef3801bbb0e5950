#pragma once

// The account credential store and the network document store.
//
// Not built yet: neither is made.
class NetworkCredentials {
public:
    static void Create() {}
    static void Destroy() {}
};

class NetworkDocumentStore {
public:
    static void Create() {}
    static void Destroy() {}
};
