/*
 * Times the cloud sync code against plain library calls in two pairs that share their input. The
 * parsing pair reads one cached answer text and needs at most the basic engine start. The download
 * pair shares one static CloudService, built on first use, which holds the content, the folders,
 * the test server and the running client. A timed sync begins with StartSync and moves on through
 * repeated Update calls until Completed adds a line to gReports, and that line decides whether the
 * run counts. Local copies must be forgotten before each sync.
 */
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/HttpTransferBackend.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkCloudSyncFileManager.h"
#include "GameEngine/online/NetworkDocumentSet.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "resource/TestFolder.h"
#include "support/CloudSyncService.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <yajl/yajl_tree.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A Sync answer of 10,000 files (about 2 MB) in the same run through:
//   - BM_YajlTree: yajl's tree parser alone, building and freeing the tree (the baseline);
//   - BM_ParseSyncAnswer: the manager applying it to a location (parse, checks, records).
// Goal: within 2x of the baseline.
//
// A 64 MB content file from the HTTPS test server on this machine, in the same run (wall time, as the work
// runs on other threads):
//   - BM_Curl_FileAndMd5: one plain curl GET writing a plain file, then one EVP MD5 pass over it (the baseline);
//   - BM_CloudDownload: a content sync through the manager: the Sync request, the resumable download under a
//     temporary name, its size and MD5 check and the rename over the file.
// Goal: within 1.3x of the baseline.

namespace {

// Builds the records from the index alone, so the text is the same on every run. Index 8, for
// example, gives slot00008.save with size 1008, time 1700000008 and handler h1, since 8 % 7 is 1.
std::string Answer() {
    std::string files;
    char record[384];
    for (int i = 0; i < 10000; ++i) {
        // The comma is written before every record but the first, so the array has no trailing
        // comma. A record takes a little over 200 characters; one that outgrew the buffer would be
        // cut by snprintf and break the JSON.
        std::snprintf(record, sizeof(record),
                      "%s{\"filename\":\"slot%05d.save\",\"action\":\"download\",\"serverhash\":"
                      "\"900150983cd24fb0d6963f7d28e17f72\",\"serversize\":%d,\"serverfiletime\":%d,"
                      "\"downloadurl\":\"https://cloud.invalid/files/slot%05d.save\",\"handlerid\":\"h%d\"}",
                      i ? "," : "", i, 1000 + i, 1700000000 + i, i, i % 7);
        files += record;
    }
    // The count here, the loop bound above and the size check in BM_ParseSyncAnswer are the same
    // 10,000 and have to change together.
    return "{\"location\":\"saves\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,\"numfiles\":10000,"
           "\"type\":\"userdatastore\",\"files\":[" + files + "]}";
}

struct Engine {
    Engine() {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
    }
};

// Once for the whole run, whichever benchmark comes first.
void StartEngine() { static Engine engine; }

const std::string& TheAnswer() {
    static const std::string answer = Answer();
    return answer;
}

void BM_YajlTree(benchmark::State& state) {
    const std::string& answer = TheAnswer();
    for (auto _ : state) {
        char error[128];
        // The parser takes no length and reads up to the terminating zero, hence c_str. The tree
        // belongs to the caller, so freeing it is part of the timed work.
        yajl_val root = yajl_tree_parse(answer.c_str(), error, sizeof(error));
        benchmark::DoNotOptimize(root);
        yajl_tree_free(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}
BENCHMARK(BM_YajlTree)->Unit(benchmark::kMillisecond);

void BM_ParseSyncAnswer(benchmark::State& state) {
    StartEngine();
    const std::string& answer = TheAnswer();
    for (auto _ : state) {
        // A fresh location per iteration starts with an empty file list, and its destruction is
        // timed too, as freeing the tree is in the baseline.
        UserSpaceLocations::CloudLocation location;
        location.mName = "saves";
        location.mKind = UserSpaceLocations::CloudLocation::eUserDataStore;
        // A user location keeps only the files its patterns name, as the game's settings give them.
        location.mPatterns.push_back("*.save");
        const bool ok = NetworkCloudSyncFileManager::ParseSyncAnswer(location, answer.data(), answer.size());
        // Checking the count as well as the result catches records dropped by the pattern, which
        // would make the parse look faster than it is.
        if (!ok || location.mFiles.size() != 10000) state.SkipWithError("the answer was refused");
        benchmark::DoNotOptimize(location.mFiles);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheAnswer().size()));
}
BENCHMARK(BM_ParseSyncAnswer)->Unit(benchmark::kMillisecond);

constexpr size_t kContentSize = size_t(64) << 20;

// The manager over a user folder, its requests and transfers going to the test server through the real client.
struct CloudService {
    // Order matters here: the engine comes first, the folders exist on disk before locations are
    // made over them, and the server is started before its address goes into the settings and the
    // sync answer.
    CloudService() {
        StartEngine();
        mContent.resize(kContentSize);
        // The cast keeps bits 24 to 31 of the product. Index 1 gives 0x9E3779B1 and so byte 0x9E;
        // index 2 gives 0x13C6EF362 and so 0x3C.
        for (size_t i = 0; i < mContent.size(); ++i) mContent[i] = char(i * 2654435761u >> 24);
        mService.SetFile("c.pak", mContent);
        ThreadPool::CreatePools(2);
        ResourceLocations::Initialize();
        std::filesystem::create_directories(mFolder.Join("user/Net"));
        std::filesystem::create_directories(mFolder.Join("temp"));
        mUser = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<User>/"), String(mFolder.Join("user").c_str()),
                                                                 false);
        mTemp = ResourceConcreteLocation_Directory::FindOrCreate(Symbol(NetworkDocumentSet::kTempLocationName),
                                                                 String(mFolder.Join("temp").c_str()), false);
        UserSpaceLocations::RegisterUserLocation(mUser.Get());
        UserSpaceLocations::Create();
        UserSpaceLocations::SetTransferBackend(HttpTransferBackend::Get());
        mServer.Start();
        NetworkServiceSettings settings;
        settings.mBaseURL = mServer.Url("").c_str();
        NetworkSetServiceSettings(settings);
        // The server's certificate comes from its own test authority, so the client is told of
        // that authority before it starts and can make a request.
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
        NetworkCloudSyncFileManager::Initialize();
        NetworkCloudSyncFileManager::Get()->AddLocation("dlc", UserSpaceLocations::CloudLocation::eContentDlc, {});
        // Hash and size are computed from the very bytes being served, so the manager's check of
        // the finished download can succeed.
        mService.SetAnswer("dlc", "{\"location\":\"dlc\",\"status\":\"success\",\"errors\":0,\"conflicts\":0,"
                                  "\"numfiles\":1,\"type\":\"contentdlc\",\"files\":[{\"filename\":\"c.pak\","
                                  "\"action\":\"download\",\"serverhash\":\"" + httpstest::Md5Text(mContent) +
                                      "\",\"serversize\":" + std::to_string(mContent.size()) + ",\"downloadurl\":\"" +
                                      mService.FileUrl("c.pak") + "\"}]}");
    }
    // Runs at process exit, as the service is a function static. Members outlive this body, so the
    // server object still exists while the client shuts down.
    ~CloudService() {
        HttpClient::Shutdown();
        NetworkCloudSyncFileManager::Shutdown();
        Http_Curl::Destroy();
        UserSpaceLocations::Destroy();
        UserSpaceLocations::SetTransferBackend(nullptr);
        // Drops the references held here before the locations and directories behind them are shut
        // down.
        mUser = mTemp = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        ThreadPool::DestroyPools();
    }
    // Takes the local copy away behind the folders' backs, so the next sync downloads it whole again.
    void Forget() {
        // Removing a file that is not there is no error, so the first iteration may call this
        // before anything was downloaded.
        std::filesystem::remove(mFolder.Join("user/Net/c.pak"));
        std::filesystem::remove(mFolder.Join("user/dlc.mft"));
        // The deletions bypassed the engine, so both directories are read again. A name that is
        // not found is passed over; the cast requires both to be directory locations.
        for (const char* name : {NetworkCloudSyncFileManager::kCloudUserName, NetworkCloudSyncFileManager::kCloudUserSpaceName})
            if (Ptr<ResourceConcreteLocation> found = ResourceConcreteLocation::FindByName(Symbol(name)))
                static_cast<ResourceConcreteLocation_Directory*>(found.Get())->GetDirectory()->Refresh();
    }

    std::string mContent;
    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mUser, mTemp;
    httpstest::HttpsTestServer mServer;
    // Built from mServer, so it must stay declared after it.
    httpstest::CloudSyncService mService{mServer};
};

CloudService& TheCloudService() {
    static CloudService service;
    return service;
}

// curl expects the number of bytes taken and aborts the transfer on any other figure, so a short
// write, as on a full disk, makes curl_easy_perform fail.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_Curl_FileAndMd5(benchmark::State& state) {
    CloudService& service = TheCloudService();
    const std::string url = service.mService.FileUrl("c.pak");
    const std::string authority = service.mServer.Certificates().AuthorityFile();
    const std::string path = service.mFolder.Join("plain.pak");
    const std::string expected = httpstest::Md5Text(service.mContent);
    std::vector<unsigned char> buffer(size_t(1) << 20);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        // A new handle each time means a new connection and TLS handshake in every iteration.
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_CAINFO, authority.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
        const bool fetched = file && curl_easy_perform(handle) == CURLE_OK;
        curl_easy_cleanup(handle);
        // Closing flushes the buffered tail to the file; without it the MD5 pass could read less
        // than was downloaded.
        if (file) std::fclose(file);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        file = std::fopen(path.c_str(), "rb");
        // With a 1 MB buffer, 64 MB takes 64 full reads, and the next one returns 0 and ends the
        // loop.
        for (size_t read = 0; file && (read = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;)
            EVP_DigestUpdate(context, buffer.data(), read);
        if (file) std::fclose(file);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        // An MD5 over no bytes is also 16 long, so the length alone would not reveal a failed
        // transfer.
        if (!fetched || length != 16) state.SkipWithError("the plain download failed");
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kContentSize));
}
BENCHMARK(BM_Curl_FileAndMd5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Completed writes this and the polling loop reads it without a lock, which relies on both running
// on the benchmark's thread.
std::vector<std::string> gReports;
// Joins name, error and result with colons: a clean sync of dlc reads "dlc::true", with nothing
// between the colons.
void Completed(UserSpaceLocations::CloudLocation* location, const String& error, bool result, void*) {
    gReports.push_back(std::string(location->mName.c_str()) + ":" + error.c_str() + ":" + (result ? "true" : "false"));
}

void BM_CloudDownload(benchmark::State& state) {
    CloudService& service = TheCloudService();
    NetworkCloudSyncFileManager& manager = *NetworkCloudSyncFileManager::Get();
    for (auto _ : state) {
        // Deleting files and rereading folders is preparation, so it stays off the clock.
        state.PauseTiming();
        service.Forget();
        // Clears what the previous sync left in the flags, so each iteration starts from the same
        // state. The location must have been added by CloudService.
        manager.FindLocation("dlc")->mFlags = 0;
        gReports.clear();
        state.ResumeTiming();
        if (!manager.StartSync("dlc", &Completed, nullptr, nullptr, nullptr)) {
            state.SkipWithError("the sync was refused");
            break;
        }
        // Each iteration gets its own 60 seconds, on a clock that system time changes do not move,
        // so a stalled transfer cannot hang the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (gReports.empty() && std::chrono::steady_clock::now() < deadline) {
            manager.Update();
            UserSpaceLocations::Update();
            // Yields the processor between polls. Completion can be noticed about one sleep late,
            // and that delay is part of the measured time.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Demands exactly one successful report: a timeout leaves the list empty, a failure reads
        // differently, and a second completion makes it too long.
        if (gReports != std::vector<std::string>{"dlc::true"}) {
            state.SkipWithError("the download did not land");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kContentSize));
}
BENCHMARK(BM_CloudDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
