/*
 * Prepares crash reporting at start-up: finds the user's crash folder, thins out old reports there
 * and hands the folder, file naming, build id and comment to the host's crash handler.
 * CrashHandlerInstall runs these steps in order and stops early when there is no folder.
 * IsReportName guards the deletion, so the prefix and suffix given to the handler must be the ones
 * it checks, or old reports would pile up.
 */
#include "GameEngine/platform/CrashHandler.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/platform/OxPlatform.h"
#include "GameEngine/platform/ProgramServices.h"
#include "GameEngine/platform/Steam.h"
#include "Host/crash/CrashSignals.h"
#include "Host/os/OsDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef ENGINE_SOURCE_REVISION_TEXT
// Stands in when the build defines no revision; its build id is then 0.
#define ENGINE_SOURCE_REVISION_TEXT "0000000000000000000000000000000000000000"
#endif

namespace CrashReports {

namespace {

// An empty range is refused, so a report name needs at least one digit on each side of its dash.
bool AllDigits(const char* begin, const char* end) {
    if (begin == end) return false;
    for (const char* at = begin; at < end; ++at)
        if (*at < '0' || *at > '9') return false;
    return true;
}

struct Report {
    std::string mName;
    int64_t mTime = 0; // nanoseconds
};

} // namespace

const char* GetSourceRevision() { return ENGINE_SOURCE_REVISION_TEXT; }

// Copying at most four characters into a zeroed buffer of five keeps the text terminated and stops
// strtoul from reading on. A shorter "12" gives 0x12, and "1x2b" gives 1 because parsing ends at
// the x.
uint32_t BuildIdFromRevision(const char* revision) {
    if (!revision) return 0;
    char head[5] = {};
    for (int i = 0; i < 4 && revision[i]; ++i) head[i] = revision[i];
    return uint32_t(std::strtoul(head, nullptr, 16));
}

String GetDumpComment() { return ProgramServices::Get().GetBuildName() + " - Autobuild - " + GetSourceRevision(); }

bool IsFullDumpRequested(const char* value) { return value && value[0] == '1'; }

// "crash-123-45.txt" leaves "123-45", split at the first dash into two runs of digits.
// "crash-12.txt" has no dash left and "crash-1-2-3.txt" has one too many, so both are refused.
bool IsReportName(const char* name) {
    const std::string text = name ? name : "";
    const std::string prefix = kFilePrefix, suffix = kFileSuffix;
    // The length test keeps prefix and suffix from overlapping, so begin stays before end below.
    if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const char* begin = text.c_str() + prefix.size();
    const char* end = text.c_str() + text.size() - suffix.size();
    const char* dash = std::find(begin, end, '-');
    return dash != end && AllDigits(begin, dash) && AllDigits(dash + 1, end);
}

DCArray<String> RemoveOldReports(const String& folder, int32_t keep) {
    DCArray<String> removed;
    std::string path = folder.c_str();
    if (path.empty()) return removed;
    if (path.back() != '/') path += '/';

    struct Listing {
        std::string mPath;
        std::vector<Report> mReports;
    } listing{path, {}};
    // The callback captures nothing; the path and the list travel through userData.
    OsDirectory::List(
        path.c_str(),
        [](const OsDirectoryEntry& entry, void* userData) {
            auto* out = static_cast<Listing*>(userData);
            if (entry.mbDirectory || !IsReportName(entry.mName)) return;
            struct stat info{};
            // Only plain files: a link named like a report is not ours to follow.
            if (lstat((out->mPath + entry.mName).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
            // Seconds and nanoseconds make one number, so reports of the same second still sort by
            // age: 2 s and 5 ns become 2000000005.
            out->mReports.push_back({entry.mName, int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
        },
        &listing);
    // Newest first; reports of one instant by name, whose second number is the process id.
    std::sort(listing.mReports.begin(), listing.mReports.end(), [](const Report& a, const Report& b) {
        // Names compare as text, not as numbers.
        return a.mTime != b.mTime ? a.mTime > b.mTime : a.mName > b.mName;
    });
    // With five reports and keep at 3, entries 3 and 4 go. A negative keep counts as 0 and removes
    // them all. A file that cannot be deleted is left out of the answer.
    for (size_t i = size_t(std::max(keep, 0)); i < listing.mReports.size(); ++i) {
        if (std::remove((path + listing.mReports[i].mName).c_str()) == 0)
            removed.Push(String(listing.mReports[i].mName.c_str()));
    }
    return removed;
}

String GetFolder() {
    OxPlatform* platform = OxPlatform::Get();
    if (!platform) return String();
    const String user = platform->GetUserFolder(String());
    if (user.empty()) return String();
    // Joined without a separator, so the user's folder has to end in one.
    return user + kFolderName;
}

} // namespace CrashReports

bool CrashHandlerInstall() {
    const String folder = CrashReports::GetFolder();
    if (folder.empty()) {
        ConsoleMessage(1, nullptr, "No user's folder: the program runs without crash reports");
        return false;
    }
    // Runs before the handler is installed, so a crash in this run adds its report to those kept.
    CrashReports::RemoveOldReports(folder);

    OsCrashSettings settings;
    settings.mFolder = folder.c_str();
    settings.mFilePrefix = CrashReports::kFilePrefix;
    settings.mFileSuffix = CrashReports::kFileSuffix;
    settings.mComment = CrashReports::GetDumpComment().c_str();
    settings.mBuildId = CrashReports::BuildIdFromRevision(CrashReports::GetSourceRevision());
    settings.mbFullDump = CrashReports::IsFullDumpRequested(std::getenv(CrashReports::kFullDumpVariable));
    // The store client, when it runs, keeps a report of its own.
    settings.mpAfterReport = [](int signal) { SteamWriteCrashDump(uint32_t(signal)); };
    if (!OsInstallCrashHandler(settings)) {
        ConsoleMessage(1, nullptr, "Crash reports cannot be written to %s", folder.c_str());
        return false;
    }
    return true;
}
