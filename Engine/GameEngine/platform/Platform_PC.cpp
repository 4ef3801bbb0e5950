/*
 * Implements the platform operations for a desktop host, using system helpers, a settings store
 * and the Steam client. Identity, language and folder choices start from what the system reports,
 * and several can be replaced by values read through GetRegistryValue, often from a section named
 * after the program file. OnEngineStartup registers the data folders, while CreateUserLocation and
 * CreateTempLocation build the writable ones and share mUserFolder and mUserLocationName.
 * Connectivity means that a host name resolves, and that answer is cached. Steam start and
 * shutdown both look at the restart flag, so that the client stays up across a restart.
 */
#include "GameEngine/platform/Platform_PC.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/platform/KeyCodes.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/platform/Steam.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "Host/os/OsDirectory.h"
#include "Host/os/OsFile.h"
#include "Host/os/OsMessageBox.h"
#include "Host/os/OsProcess.h"
#include "Host/os/OsSystemInfo.h"
#include "Host/os/OsUserFolders.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* kFatalChannel = "Error";
constexpr int kDescriptionSize = 1024;

// Holds the fallback host name, which SetConnectivityHost may replace. It is created on first use
// and never destroyed, so it can be used at any point of the program's life.
String& ConnectivityHost() {
    static String* host = new String(Platform_PC::kFallbackHostName);
    return *host;
}

// Continues a CRC-32 over the text as UTF-16LE code units (the serial numbers are plain ASCII; other bytes
// are taken as Latin-1, which is what a wide conversion of them would give).
uint32_t CrcOfWideText(uint32_t crc, const std::string& text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    // Each byte is followed by a zero high byte, low byte first: "A1" is fed to the CRC as 41 00
    // 31 00. The unsigned loop variable keeps bytes from 0x80 upwards from turning negative.
    for (unsigned char c : text) {
        bytes.push_back(c);
        bytes.push_back(0);
    }
    // An empty text leaves the running CRC unchanged and avoids passing the data pointer of an
    // empty vector, which may be null.
    return bytes.empty() ? crc : CRC32(crc, bytes.data(), bytes.size());
}

// A folder name taken from the settings names one folder: no separator, no "." or "..", no 0 byte.
bool IsPlainFolderName(const String& name) {
    // The name is appended to a path, where ".." would climb out of the parent folder and a
    // separator would reach into another one. The backslash is refused too, although it is an
    // ordinary character in a Linux file name.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == 0) return false;
    return true;
}

std::string Std(const String& text) { return std::string(text.data(), text.size()); }

// An empty path stays empty; adding the slash would turn it into the root folder.
String WithSlash(String path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Only the text is lowered, so the prefix must be given in lower case. A text shorter than the
// prefix fails at the first missing character.
bool StartsWithNoCase(const String& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size() || AsciiToLower(text[i]) != prefix[i]) return false;
    return true;
}

// Null means that the code has no fixed message, and ShowFatalError then builds one containing the
// number.
const char* FatalErrorText(int32_t code) {
    switch (code) {
    case 1:
        return "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any other "
               "applications that might be running.\nYou will need a video card that supports at least pixel "
               "shader version 1.2.\n";
    case 2:
        return "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose any "
               "other applications that might be running.\n";
    case 3:
        return "Could not load game data!\nMake sure you are running the application from the\ndirectory it was "
               "installed to.\n";
    default:
        return nullptr;
    }
}

} // namespace

// ---- Instance and engine links ------------------------------------------------------------------------------

void Platform_PC::Create() {
    // A second call changes nothing while an instance exists. OxPlatform's operator new is
    // noexcept, so a failed allocation yields null without running the constructor, and no
    // instance is published.
    if (Get()) return;
    if (Platform_PC* platform = new Platform_PC()) SetInstance(platform);
}

// When the system gives no configuration folder, the settings store gets an empty path; joining
// the names anyway would produce a path relative to the current folder.
Platform_PC::Platform_PC() : mSettings(OsConfigFolder().empty() ? std::string() : OsConfigFolder() + kCompanyName + "/") {}

// Counterpart of StartExternalPlatforms: both test the same flag, so during a restart the client
// is neither stopped here nor started again there. Changing one test without the other would break
// that pairing.
Platform_PC::~Platform_PC() {
    // The store client survives a restart.
    if (!ProgramServices::Get().IsRestartRequested()) SteamShutdown();
    mUserFolder.clear();
}

// The location is looked up by name on each call, not held. The name stays empty until
// CreateUserLocation has succeeded, and until then the answer is null.
Ptr<ResourceConcreteLocation> Platform_PC::GetUserLocation() const {
    if (mUserLocationName.IsEmpty()) return nullptr;
    return ResourceConcreteLocation::FindByName(mUserLocationName);
}

// No cache reset is needed: the kept answer is tied to its host name, so a different host leads to
// a new lookup.
void Platform_PC::SetConnectivityHost(const String& host) { ConnectivityHost() = host; }

String Platform_PC::GetProgramFileName() {
    const String text(ProgramServices::Get().GetExecutablePath());
    // Takes what follows the last separator, so "/games/Hollow/run" gives "run". A path that ends
    // in a separator gives an empty name, which is why callers test the section before using it.
    const size_t at = text.find_last_of("!\\/");
    return at == String::npos ? text : text.substr(at + 1);
}

// Accepts three schemes, in any letter case, and refuses the rest, including plain file paths. The
// sizes 7, 8 and 7 are the prefix lengths, so a scheme with nothing after it is refused as well.
// Control characters are rejected wherever they stand.
bool Platform_PC::IsOpenableURL(const String& url) {
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (StartsWithNoCase(url, "http://")) return url.size() > 7;
    if (StartsWithNoCase(url, "https://")) return url.size() > 8;
    if (StartsWithNoCase(url, "mailto:")) return url.size() > 7;
    return false;
}

// ---- Device, identity and connectivity ----------------------------------------------------------------------

void Platform_PC::GetDeviceInfo(DeviceInfo& info) {
    info.mProcessorCount = OsProcessorCount();
    info.mDeviceType = "PC";
    info.mDeviceModel = "PC";
    char name[kHostNameSize];
    // The copy is bounded by the buffer, so a longer host name is cut to fit.
    CopyUtf8Bounded(name, OsHostName().c_str(), sizeof name);
    info.mDeviceName = name;
}

String Platform_PC::HostOfURL(const String& url) {
    const size_t scheme = url.find("://");
    if (scheme == String::npos) return String();
    size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == String::npos) end = url.size();
    // The user part has to go before the port is looked for, because "u:p@" has a colon of its
    // own. Searching backwards from the end of the host part ignores any "@" in the path or query.
    const size_t at = url.rfind('@', end);
    if (at != String::npos && at >= start) start = at + 1;
    // A bracketed IPv6 address contains colons, so it is returned before the port search could cut
    // it: "[::1]:80" gives "::1". A missing closing bracket gives an empty host.
    if (start < end && url[start] == '[') {
        const size_t close = url.find(']', start);
        return close == String::npos || close > end ? String() : url.substr(start + 1, close - start - 1);
    }
    const size_t colon = url.find(':', start);
    if (colon != String::npos && colon < end) end = colon;
    return url.substr(start, end - start);
}

String Platform_PC::RecordableURL(const String& url) {
    // npos is the largest value of its type, so the minimum is the first "?" or "#" that exists,
    // and with neither the whole text is kept.
    String kept = url.substr(0, std::min(url.find('?'), url.find('#')));
    const size_t scheme = kept.find("://");
    if (scheme != String::npos) {
        const size_t hostStart = scheme + 3;
        const size_t pathStart = std::min(kept.find('/', hostStart), kept.size());
        const size_t at = kept.rfind('@', pathStart);
        if (at != String::npos && at >= hostStart) kept = kept.substr(0, hostStart) + kept.substr(at + 1);
    } else if (StartsWithNoCase(kept, "mailto:")) {
        kept = "mailto:";
    }
    return kept;
}

bool Platform_PC::IsConnectedToInternet() {
    // The configured service's host when there is one (a service on this machine counts), else the fallback.
    String host = ConnectivityHost();
    // The configured address wins only if a host can be taken from it; missing preferences, a
    // missing key or an unusable address leave the fallback in force.
    if (PropertySet* preferences = EnginePreferences().GetObject()) {
        String url;
        if (preferences->GetKeyValue<String>(Symbol("Oakhollow API URL"), url, PropertySet::eWithParents))
            if (String configured = HostOfURL(url); !configured.empty()) host = std::move(configured);
    }
    if (host.empty()) return false;
    // A lookup may take seconds: its answer is kept a while for the same host.
    const auto now = std::chrono::steady_clock::now();
    // Both answers are cached, so a connection that drops or comes back is noticed only once
    // kConnectivityKeep has passed. The steady clock keeps a change of the system time from
    // stretching or shortening that period.
    if (mbConnectivityKnown && host == mConnectivityHost && now - mConnectivityTime < kConnectivityKeep)
        return mbConnected;
    mbConnected = ResolvesHost(host);
    mbConnectivityKnown = true;
    mConnectivityHost = host;
    mConnectivityTime = now;
    return mbConnected;
}

// Asks the resolver for any IPv4 or IPv6 address and opens no connection, so true says that the
// name resolves, not that the service answers. A numeric address resolves without a name server.
// The call blocks until the resolver is done.
bool Platform_PC::ResolvesHost(const String& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const bool resolved = getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result;
    if (result) freeaddrinfo(result);
    return resolved;
}

void Platform_PC::OpenURL(const String& url) {
    // The opener started below is not waited for, so children left from earlier calls are
    // collected at the next one.
    OsReapChildren();
    if (!IsOpenableURL(url)) {
        ConsoleMessage(1, nullptr, "Not opened: \"%s\" is not a web or mail address", url.c_str());
        return;
    }
    // The overlay gets the first try, and a true answer ends the call; otherwise the address goes
    // to the desktop's opener.
    if (SteamOpenWebPageInOverlay(url)) return;
    // The address is an argument of its own, and the null marks the end of the list.
    const char* const argv[] = {"xdg-open", url.c_str(), nullptr};
    mLastOpenerProcess = OsSpawn(argv);
    if (mLastOpenerProcess < 0) ConsoleMessage(1, nullptr, "Could not start xdg-open for \"%s\"", url.c_str());
}

void Platform_PC::RequestRestart() { ProgramServices::Get().RequestRestart(); }

// The second CRC continues from the first, so the order of the two serials is part of the identity
// and must stay fixed. An unreadable serial is left out; if both are, the value is 0, the same on
// every such machine.
String Platform_PC::GetMachineID() {
    uint32_t crc = 0;
    std::string serial;
    if (OsReadBoardSerial(serial)) crc = CrcOfWideText(crc, serial);
    if (OsReadSystemSerial(serial)) crc = CrcOfWideText(crc, serial);
    return String(static_cast<unsigned>(crc));
}

String Platform_PC::GetPlatformName() {
    String name = GetPlatformKindName(ePlatform_PC);
    if (SteamIsInitialized()) name += "-steam";
    return name;
}

String Platform_PC::GetRegion() { return String(OsSystemText::LocaleTerritory(OsMessageLocale())); }

// The Steam identity takes precedence over the stored login. If neither exists the result is
// empty, since GetRegistryValue leaves its output alone when it finds nothing.
String Platform_PC::GetUserID() {
    if (SteamIsInitialized()) return String(std::to_string(SteamGetUserID()).c_str());
    String id;
    GetRegistryValue("Launcher", "login", id);
    return id;
}

String Platform_PC::GetApplicationVersion() { return ProgramServices::Get().GetVersionString(); }

// Does not return. Codes 1 to 3 have fixed texts, while 7 would give the unknown-error text ending
// in 7. The message is logged before the boxes appear, and std::exit then runs static destructors
// but does not unwind the callers' stack.
void Platform_PC::ShowFatalError(int32_t code) {
    const char* fixed = FatalErrorText(code);
    const String text = fixed ? String(fixed) : String::Format("Unknown error has occured: %d", code);
    const char* const kFinal = "Unfortunately, this error cannot be recovered.";
    ConsoleMessage(0, kFatalChannel, "%s", text.c_str());
    OsShowMessageBox("Error", text.c_str(), eOsMessageBox_Error);
    OsShowMessageBox("Error", kFinal, eOsMessageBox_Error);
    std::exit(1);
}

String Platform_PC::GetOSString() {
    char text[kDescriptionSize];
    BuildOSDescription(text, sizeof text);
    return text;
}

String Platform_PC::GetCPUString() {
    char text[kDescriptionSize];
    ReadProcessorName(text, sizeof text);
    return text;
}

String Platform_PC::GetGPUString() {
    char text[kDescriptionSize];
    ReadDisplayAdapterText(text, sizeof text);
    return text;
}

// The numbers are positions in the language name table of OxPlatform and must follow its order.
// Other languages give 0, English, even those that have a name in the table.
int32_t Platform_PC::GetSystemLanguageIndex() {
    const std::string language = OsSystemText::LocaleLanguage(OsMessageLocale());
    if (language == "de") return 3;
    if (language == "es") return 4;
    if (language == "fr") return 1;
    if (language == "it") return 2;
    return 0;
}

// The locale's language name is the default, and a "Language" setting replaces it with whatever
// text is stored. GetSystemLanguageIndex does not read that setting, so the choice of save-game
// texts still follows the locale.
String Platform_PC::GetSystemLanguage() {
    String language = OxPlatform::GetSystemLanguage();
    const String section = GetProgramFileName();
    if (!section.empty()) GetRegistryValue(section, "Language", language);
    return language;
}

// No parental-control service on this host: access is granted, as when the service cannot be reached.
bool Platform_PC::VerifyParentalAccess() { return true; }
bool Platform_PC::IsRunningFromPack() { return mbRunningFromPack; }
bool Platform_PC::IsDebuggerAttached() { return OsIsDebuggerAttached(); }
bool Platform_PC::HasJoystick() { return sIsJoystickPresent && sIsJoystickPresent(); }

// A translated key of 0 means that there is no counterpart and counts as not pressed. The hook is
// tested before it is called because it may not be installed.
bool Platform_PC::IsKeyDown(int32_t engineKey) {
    const int32_t virtualKey = EngineKeyToVirtualKey(engineKey);
    return virtualKey != 0 && sIsVirtualKeyDown && sIsVirtualKeyDown(virtualKey);
}

// ---- Settings -----------------------------------------------------------------------------------------------

bool Platform_PC::SetRegistryValueInt(const String& section, const String& name, int32_t value) {
    return SetRegistryValue(section, name, String(static_cast<int>(value)));
}

bool Platform_PC::SetRegistryValue(const String& section, const String& name, const String& text) {
    if (!mSettings.SetValue(Std(section), Std(name), Std(text))) {
        ConsoleMessage(1, nullptr, "Setting \"%s\" of \"%s\" not written", name.c_str(), section.c_str());
        return false;
    }
    return true;
}

// The output is written only on success. GetSystemLanguage relies on this to keep its default when
// the setting is absent.
bool Platform_PC::GetRegistryValue(const String& section, const String& name, String& text) {
    std::string value;
    if (!mSettings.GetValue(Std(section), Std(name), value)) return false;
    text = String(value);
    return true;
}

// ---- Store services (off while the store client is not running) ----------------------------------------------------------------------

void Platform_PC::UnlockAchievement(const String& name) { SteamUnlockAchievement(name); }
void Platform_PC::SetStatInt(const String& name, int32_t value) { SteamSetStatInt(name, value); }
void Platform_PC::SetStatFloat(const String& name, float value) { SteamSetStatFloat(name, value); }
bool Platform_PC::GetStatInt(const String& name, int32_t* value) { return SteamGetStatInt(name, value); }
bool Platform_PC::GetStatFloat(const String& name, float* value) { return SteamGetStatFloat(name, value); }
void Platform_PC::ResetStatsAndAchievements(bool includeAchievements) {
    SteamResetStatsAndAchievements(includeAchievements);
}
// The names are tracked here; the script layer pushes the table the manager then holds.
void Platform_PC::GetAchievements(ScriptObject* callback, DCArray<String>* names) {
    // A null list is allowed and registers nothing. Unlike the base version this pushes no nil,
    // since the script layer supplies the result; the callback is still released.
    if (names)
        for (const String& name : *names) SteamRegisterAchievementName(name);
    ReleaseScriptObject(callback);
}
// Threads made after a pin would inherit it here, so the main thread is left free to run anywhere. The store
// client is allowed to start, unless it already runs from before a restart.
void Platform_PC::StartExternalPlatforms() {
    if (!ProgramServices::Get().IsRestartRequested()) SteamCreateHolder();
}
void Platform_PC::OpenAchievementUI() { SteamOpenAchievementsOverlay(); }
void Platform_PC::SetRichPresence(const String& key, const String& value) { SteamSetRichPresence(key, value); }

// ---- Folders and locations ----------------------------------------------------------------------------------

void Platform_PC::RemoveStaleTemporaryFiles(const std::string& folder, uint32_t depth) {
    // An empty folder name means that there is no such folder, so the cleaning is skipped.
    if (folder.empty()) return;
    const uint32_t removed = OsReplacementFile::RemoveStale(folder.c_str(), depth);
    if (removed > 0)
        ConsoleMessage(2, nullptr, "Removed %u temporary file(s) that interrupted writes left in %s", unsigned(removed),
                       folder.c_str());
}

void Platform_PC::OnEngineStartup() {
    RemoveStaleTemporaryFiles(mSettings.Folder(), 0);
    String folder = ProgramServices::Get().GetDataFolder();
    // Without a configured data folder the current directory is used; if that cannot be read
    // either, no directory is registered.
    if (folder.empty()) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return;
        folder = cwd;
    }
    folder = WithSlash(folder);
    ResourceDirectory* root = OsDirectory::Exists(folder.c_str()) ? ResourceDirectory::FindOrCreate(folder, false) : nullptr;
    if (!root) {
        ConsoleMessage(1, nullptr, "The data folder \"%s\" cannot be read", folder.c_str());
        return;
    }
    // The root is queued first and its subdirectories after it, each as a directory of its own.
    // Those that cannot be opened are skipped without a message.
    ResourceFramer::AddPendingDirectory(root);
    ResourceNameSet paths;
    root->CollectSubdirectories(paths);
    for (const String& path : paths)
        if (ResourceDirectory* directory = ResourceDirectory::FindOrCreate(path, false))
            ResourceFramer::AddPendingDirectory(directory);
}

// Picks the folder name from three sources, later ones winning: the profile, the name of the
// program's directory, then the "SaveGameFolderName" setting. For "/games/Hollow/run" the second
// source gives "Hollow". An empty documents folder ends the call before mUserFolder is changed.
String Platform_PC::GetUserFolder(const String& profile) {
    const std::string documents = OsDocumentsFolder();
    if (documents.empty()) return String();
    String path = String(documents) + kCompanyName + "/";
    OsMakeFolders(Std(path));

    String name = profile;
    const char* program = ProgramServices::Get().GetExecutablePath();
    if (program && *program) {
        String directory = String(program).DirectoryPart();
        // A trailing separator has to go first, or the search for the last one would leave an
        // empty folder name.
        if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
        const size_t at = directory.find_last_of("\\/");
        const String folderName = at == String::npos ? directory : directory.substr(at + 1);
        if (!folderName.empty()) name = folderName;
    }
    String custom;
    const String section = GetProgramFileName();
    if (!section.empty() && GetRegistryValue(section, "SaveGameFolderName", custom)) {
        if (IsPlainFolderName(custom))
            name = custom;
        else
            ConsoleMessage(1, nullptr, "SaveGameFolderName \"%s\" is not a folder name; not used", custom.c_str());
    }
    // The profile and directory names have not been checked yet. If the chosen one fails, the
    // company folder itself becomes the user folder.
    if (!IsPlainFolderName(name)) name.clear();
    path += name;
    mUserFolder = WithSlash(path);
    return mUserFolder;
}

Ptr<ResourceConcreteLocation> Platform_PC::CreateUserLocation(const Symbol& name, const String& profile) {
    const String folder = GetUserFolder(profile);
    if (folder.empty()) return nullptr;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::FindOrCreate(name, folder, true);
    // The name is recorded only for a location that exists, because GetUserLocation treats a
    // recorded name as the sign that one was made.
    if (location) {
        mUserLocationName = name;
        RemoveStaleTemporaryFiles(Std(folder), kUserFolderCleanDepth);
    }
    return location;
}

Ptr<ResourceConcreteLocation> Platform_PC::CreateTempLocation(const Symbol& name, const String& profile) {
    // The user location is made under its own name: under the temporary location's name it would be found
    // again below as the temporary folder.
    if (!GetUserLocation()) CreateUserLocation(Symbol("<User>/"), profile);
    // Creating the user location may have failed, so it is looked up again; without it mUserFolder
    // could not be relied on as the parent path.
    if (!GetUserLocation()) return nullptr;
    // mUserFolder was set by GetUserFolder while the user location was made and ends in a slash,
    // so the subfolder name can be appended directly.
    const String path = mUserFolder + "Temp/";
    OsMakeFolders(Std(path));
    return ResourceConcreteLocation_Directory::FindOrCreate(name, path, true);
}
