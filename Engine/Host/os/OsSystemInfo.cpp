#include "Host/os/OsSystemInfo.h"

#include "Host/os/OsFile.h"

#include <dirent.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

// System text files are small; /proc files report no size, so they are read up to this.
constexpr uint64_t kMaxSystemFile = 256 * 1024;

std::mutex& RootLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::string& RootFolder() {
    static std::string* root = new std::string;
    return *root;
}

std::string SystemPath(const char* path) {
    std::lock_guard<std::mutex> guard(RootLock());
    const std::string& root = RootFolder();
    if (root.empty()) return path;
    return root + (path[0] == '/' ? path + 1 : path);
}

bool ReadSystemFile(const char* path, std::string& text) {
    text.clear();
    OsFile file = OsFile::Open(SystemPath(path).c_str(), eOsFileAccess_Read, eOsFile_OpenExisting);
    if (!file.IsOpen()) return false;
    char buffer[4096];
    uint64_t offset = 0;
    while (offset < kMaxSystemFile) {
        uint64_t read = 0;
        if (!file.ReadAt(buffer, sizeof buffer, offset, read)) return false;
        if (read == 0) break;
        text.append(buffer, read);
        offset += read;
    }
    return true;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Calls visit(key, value) for every "key<sep>value" line.
template <class Visit>
void ForEachLine(const std::string& text, char separator, Visit&& visit) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find(separator);
        if (at == std::string::npos) continue;
        if (visit(Trim(line.substr(0, at)), Trim(line.substr(at + 1)))) return;
    }
}

// An os-release value: double- or single-quoted (with '\' escapes in double quotes) or bare.
std::string ShellValue(const std::string& raw) {
    if (raw.size() >= 2 && (raw[0] == '"' || raw[0] == '\'') && raw.back() == raw[0]) {
        std::string value;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[0] == '"' && raw[i] == '\\' && i + 2 < raw.size()) ++i;
            value += raw[i];
        }
        return value;
    }
    return raw;
}

std::string ReadSerial(const char* path) {
    std::string text;
    if (!ReadSystemFile(path, text)) return std::string();
    return Trim(text);
}

} // namespace

uint32_t OsProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1u;
}

void OsSetSystemFileRoot(const std::string& root) {
    std::lock_guard<std::mutex> guard(RootLock());
    RootFolder() = root;
    if (!RootFolder().empty() && RootFolder().back() != '/') RootFolder() += '/';
}

std::string OsSystemText::ProcessorName(const std::string& cpuinfo) {
    static const char* const kKeys[] = {"model name", "Processor", "cpu model", "Hardware"};
    for (const char* key : kKeys) {
        std::string found;
        ForEachLine(cpuinfo, ':', [&](const std::string& name, const std::string& value) {
            if (name != key || value.empty()) return false;
            found = value;
            return true;
        });
        if (!found.empty()) return found;
    }
    return std::string();
}

std::string OsSystemText::OsReleaseName(const std::string& osRelease) {
    std::string pretty, name, version;
    ForEachLine(osRelease, '=', [&](const std::string& key, const std::string& value) {
        if (key == "PRETTY_NAME") pretty = ShellValue(value);
        if (key == "NAME") name = ShellValue(value);
        if (key == "VERSION") version = ShellValue(value);
        return false;
    });
    if (!pretty.empty()) return pretty;
    if (name.empty()) return version;
    return version.empty() ? name : name + " " + version;
}

long OsSystemText::TracerPid(const std::string& status) {
    long pid = 0;
    ForEachLine(status, ':', [&](const std::string& key, const std::string& value) {
        if (key != "TracerPid") return false;
        char* end = nullptr;
        const long parsed = std::strtol(value.c_str(), &end, 10);
        if (end != value.c_str()) pid = parsed;
        return true;
    });
    return pid;
}

std::string OsSystemText::LocaleLanguage(const std::string& locale) {
    const size_t end = locale.find_first_of("_.@");
    std::string language = locale.substr(0, end);
    if (language == "C" || language == "POSIX") return std::string();
    for (char c : language)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string();
    std::transform(language.begin(), language.end(), language.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return language;
}

std::string OsSystemText::LocaleTerritory(const std::string& locale) {
    const size_t underscore = locale.find('_');
    if (underscore == std::string::npos || LocaleLanguage(locale).empty()) return std::string();
    const size_t end = locale.find_first_of(".@", underscore);
    std::string territory = locale.substr(underscore + 1, end == std::string::npos ? end : end - underscore - 1);
    for (char& c : territory) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string();
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    }
    return territory;
}

std::string OsProcessorName() {
    std::string text;
    if (ReadSystemFile("/proc/cpuinfo", text)) {
        std::string name = OsSystemText::ProcessorName(text);
        if (!name.empty()) return name;
    }
    struct utsname names;
    return uname(&names) == 0 ? std::string(names.machine) : std::string();
}

std::string OsHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

std::string OsDescription() {
    std::string text, name;
    if (ReadSystemFile("/etc/os-release", text) || ReadSystemFile("/usr/lib/os-release", text))
        name = OsSystemText::OsReleaseName(text);
    struct utsname names;
    if (uname(&names) != 0) return name;
    const std::string kernel = std::string(names.sysname) + " " + names.release + " " + names.machine;
    return name.empty() ? kernel : name + " (" + kernel + ")";
}

std::string OsDisplayAdapterText() {
    const std::string folder = SystemPath("/sys/class/drm/");
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::string();
    std::set<std::string> cards;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // "card0", not the connectors "card0-HDMI-A-1".
        if (name.rfind("card", 0) == 0 && name.size() > 4 && name.find('-') == std::string::npos) cards.insert(name);
    }
    closedir(dir);
    std::string result;
    for (const std::string& card : cards) {
        std::string uevent, driver, id;
        if (!ReadSystemFile(("/sys/class/drm/" + card + "/device/uevent").c_str(), uevent)) continue;
        ForEachLine(uevent, '=', [&](const std::string& key, const std::string& value) {
            if (key == "DRIVER") driver = value;
            if (key == "PCI_ID") id = value;
            return false;
        });
        if (driver.empty() && id.empty()) continue;
        std::string adapter = driver.empty() ? id : (id.empty() ? driver : driver + " (" + id + ")");
        if (!result.empty()) result += ", ";
        result += adapter;
    }
    return result;
}

std::string OsMessageLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return std::string();
}

bool OsIsDebuggerAttached() {
    std::string text;
    return ReadSystemFile("/proc/self/status", text) && OsSystemText::TracerPid(text) != 0;
}

bool OsReadBoardSerial(std::string& serial) {
    serial = ReadSerial("/sys/class/dmi/id/board_serial");
    return !serial.empty();
}

bool OsReadSystemSerial(std::string& serial) {
    serial = ReadSerial("/sys/class/dmi/id/product_serial");
    return !serial.empty();
}
