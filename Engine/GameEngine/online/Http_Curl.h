#pragma once

// The HTTP client of the online services.
//
// Not built yet: no client is made, so no request can be pending when it is destroyed.
class Http_Curl {
public:
    static void Create() {}
    static void Destroy() {}
};
