#pragma once

// The store client's library, loaded by the store-client update on its first call and freed at shutdown.
// Linux has no such library: the holder stays empty until the store layer says otherwise.
struct SteamLibrary {
    bool mbLoaded = false;
    void* mhModule = nullptr; // the loaded module, "steam_api.dll" where it exists
};
