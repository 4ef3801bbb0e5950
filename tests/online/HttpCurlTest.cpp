#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkService.h"

#include "../resource/TestFolder.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "support/HttpsTestServer.h"
#include "support/SymbolAlias.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httpcurltest {

using httpstest::HttpsTestServer;

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// The file the server hands out: long enough to need several writes.
const std::string& FileContent() {
    static const std::string sContent = [] {
        std::string content;
        for (int i = 0; i < 70000; ++i) content += static_cast<char>('a' + (i * 7 + i / 13) % 26);
        return content;
    }();
    return sContent;
}

// What the server saw of the file requests.
struct SeenRequests {
    std::mutex mLock;
    int mFileRequests = 0;
    std::string mLastRange;
    std::string mUploadDigest;
    bool mbUploadChunked = false;
};
SeenRequests gSeen;

// One server for the suite: its handlers script every answer the cases need.
class HttpCurlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        spServer = new HttpsTestServer();
        httplib::SSLServer& server = spServer->Server();
        auto echo = [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.method + ":" + request.body + ":" + request.get_header_value("X-Test"),
                                 "text/plain");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Put("/echo", echo);
        server.Get(R"(/status/(\d+)/(\w*))", [](const httplib::Request& request, httplib::Response& response) {
            // The status as scripted, whatever range was asked for.
            const_cast<httplib::Request&>(request).ranges.clear();
            response.status = std::stoi(request.matches[1]);
            response.set_header("ETag", "\"abc\"");
            if (request.matches[2].length() != 0) response.set_content(request.matches[2], "text/plain");
        });
        // /hop/n redirects n times before it answers.
        server.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const int left = std::stoi(request.matches[1]);
            response.set_header("X-Step", std::to_string(left));
            if (left == 0) response.set_content("arrived", "text/plain");
            else response.set_redirect("/hop/" + std::to_string(left - 1), 302);
        });
        server.Get("/moved-json", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/echo", 302);
            response.set_content("{\"status\":\"success\"}", "application/json");
        });
        server.Get("/to-plain", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://127.0.0.1:" + std::to_string(spServer->Port()) + "/echo", 302);
        });
        server.Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            sStalled.store(true);
            WaitUntil([] { return sReleaseStall.load(); });
            sStalled.store(false);
            response.set_content("late", "text/plain");
        });
        server.Get("/file", [](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(gSeen.mLock);
            ++gSeen.mFileRequests;
            gSeen.mLastRange = request.get_header_value("Range");
            // The server answers a range with 206 and that part alone.
            response.set_content(FileContent(), "application/octet-stream");
        });
        // A server that ignores Range and always answers the whole file.
        server.Get("/norange", [](const httplib::Request& request, httplib::Response& response) {
            const_cast<httplib::Request&>(request).ranges.clear();
            std::lock_guard<std::mutex> lock(gSeen.mLock);
            ++gSeen.mFileRequests;
            gSeen.mLastRange = request.get_header_value("Range");
            response.set_content(FileContent(), "application/octet-stream");
        });
        // A server that answers any range with the file's first bytes, labelled as such.
        server.Get("/wrongpart", [](const httplib::Request& request, httplib::Response& response) {
            const_cast<httplib::Request&>(request).ranges.clear();
            response.status = 206;
            response.set_header("Content-Range", "bytes 0-9/" + std::to_string(FileContent().size()));
            response.set_content(FileContent().substr(0, 10), "application/octet-stream");
        });
        // An answer one byte past what the client keeps in memory.
        server.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(Http_Curl::kMaxAnswerBytes + 1, "text/plain",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              static const std::string block(1 << 16, 'h');
                                              const size_t left = Http_Curl::kMaxAnswerBytes + 1 - offset;
                                              return sink.write(block.data(), std::min(block.size(), left));
                                          });
        });
        // A byte at a time, until the client gives up or the case ends.
        server.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(FileContent().size(), "application/octet-stream",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (sReleaseStall.load()) return false;
                                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                              return sink.write(FileContent().data() + offset, 1);
                                          });
        });
        server.Put("/upload", [](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(gSeen.mLock);
            gSeen.mUploadDigest = Md5Hex(request.body);
            gSeen.mbUploadChunked = request.get_header_value("Transfer-Encoding") == "chunked";
            response.set_content("stored", "text/plain");
        });
        server.set_logger([](const httplib::Request&, const httplib::Response&) { ++sRequestsSeen; });
        spServer->Start();
    }
    static void TearDownTestSuite() {
        delete spServer;
        spServer = nullptr;
    }

    void SetUp() override {
        HttpClient::Start();
        Http_Curl::Create();
        Http_Curl::SetCertificateAuthorityFile(spServer->Certificates().AuthorityFile().c_str());
        // A stall left by the case before ends before this case looks at the flag.
        sReleaseStall.store(true);
        ASSERT_TRUE(WaitUntil([] { return !sStalled.load(); }));
        sReleaseStall.store(false);
    }
    void TearDown() override {
        sReleaseStall.store(true);
        HttpClient::Shutdown();
        Http_Curl::Destroy();
        Http_Curl::SetCertificateAuthorityFile(String());
    }

    static bool Get(const std::string& path, HttpResponse& response, int32_t timeout = 30) {
        Map<String, String> headers;
        return Http_Curl::Get()->Request(spServer->Url(path).c_str(), eHttpMethodGet, String(), timeout, headers,
                                         response);
    }

    static HttpsTestServer* spServer;
    static std::atomic<bool> sStalled;
    static std::atomic<bool> sReleaseStall;
    static std::atomic<int> sRequestsSeen;
};

HttpsTestServer* HttpCurlTest::spServer = nullptr;
std::atomic<bool> HttpCurlTest::sStalled{false};
std::atomic<bool> HttpCurlTest::sReleaseStall{false};
std::atomic<int> HttpCurlTest::sRequestsSeen{0};

TEST_F(HttpCurlTest, AnswersBecomeBodyOrErrorByStatusAndContent) {
    struct Case {
        const char* path;
        bool succeeds;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"/status/200/hello", true, 200, "hello"},
        {"/status/404/x", false, 404, "Http Status: 404; x"},
        {"/status/500/", false, 500, "FetchString Empty Result"},
        {"/status/200/", false, 200, "FetchString Empty Result"},
        {"/status/204/", false, 204, "FetchString Empty Result"},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        EXPECT_EQ(Get(c.path, response), c.succeeds) << c.path;
        EXPECT_EQ(response.mResponseCode, c.code) << c.path;
        EXPECT_EQ(c.succeeds ? response.mBody : response.mError, c.text) << c.path;
        if (c.succeeds) {
            EXPECT_TRUE(response.mError.empty()) << c.path;
        }
        // The entity tag keeps its quotes here; the service layer strips them.
        EXPECT_EQ(response.mHeaders["ETag"], "\"abc\"") << c.path;
    }
}

TEST_F(HttpCurlTest, MethodsBodiesAndRequestHeadersReachTheServer) {
    struct Case {
        HttpMethod method;
        const char* body;
        const char* answer;
    };
    const Case cases[] = {
        {eHttpMethodGet, "", "GET::t"},
        {eHttpMethodGet, "ignored", "GET::t"}, // a GET sends no body
        {eHttpMethodNone, "", "GET::t"},
        {eHttpMethodPost, "{\"a\":1}", "POST:{\"a\":1}:t"},
        {eHttpMethodPut, "put body", "PUT:put body:t"},
    };
    for (const Case& c : cases) {
        Map<String, String> headers{{"X-Test", "t"}};
        HttpResponse response;
        EXPECT_TRUE(Http_Curl::Get()->Request(spServer->Url("/echo").c_str(), c.method, c.body, 30, headers, response))
            << response.mError;
        EXPECT_EQ(response.mBody, c.answer);
    }
}

TEST_F(HttpCurlTest, HeaderTextThatCouldSplitTheRequestIsRefusedUnsent) {
    const Map<String, String> unsafe[] = {
        {{"X-Test", "a\r\nX-Injected: 1"}},
        {{"X-Test", "a\nb"}},
        {{"X-Test", String(std::string_view("a\0b", 3))}},
        {{"X-Te\rst", "a"}},
        {{"X-Test: b", "a"}},
        {{"", "a"}},
    };
    const int seenBefore = sRequestsSeen.load();
    for (const auto& original : unsafe) {
        Map<String, String> headers = original;
        HttpResponse response;
        EXPECT_FALSE(Http_Curl::Get()->Request(spServer->Url("/echo").c_str(), eHttpMethodGet, "", 30, headers,
                                               response));
        EXPECT_EQ(response.mError, "Http Header Refused");
        EXPECT_EQ(response.mResponseCode, -1);
    }
    EXPECT_EQ(sRequestsSeen.load(), seenBefore) << "a refused request reached the server";
}

TEST_F(HttpCurlTest, RedirectsStayOnHttpsAndWithinFiveHops) {
    HttpResponse followed;
    EXPECT_TRUE(Get("/hop/5", followed)) << followed.mError;
    EXPECT_EQ(followed.mBody, "arrived");
    // The headers are the final answer's alone, not joined with the redirects' ones.
    EXPECT_EQ(followed.mHeaders["X-Step"], "0");

    HttpResponse tooMany;
    EXPECT_FALSE(Get("/hop/6", tooMany));
    EXPECT_EQ(tooMany.mError, "FetchString Curl Error Code: 47");
    EXPECT_EQ(tooMany.mResponseCode, -1);

    HttpResponse toPlain;
    EXPECT_FALSE(Get("/to-plain", toPlain));
    EXPECT_EQ(toPlain.mError, "FetchString Curl Error Code: 1");
}

TEST_F(HttpCurlTest, RequestsCarryingServiceHeadersFollowNoRedirect) {
    // A redirect with a body (JSON, as the service's own answers are) is no answer either.
    for (const char* path : {"/hop/1", "/moved-json"}) {
        Map<String, String> headers{{"X-OHX-token", "secret"}};
        HttpResponse response;
        EXPECT_FALSE(Http_Curl::Get()->Request(spServer->Url(path).c_str(), eHttpMethodGet, "", 30, headers, response))
            << path;
        EXPECT_EQ(response.mError, "Http Status: 302") << path;
        EXPECT_EQ(response.mResponseCode, 302) << path;
        EXPECT_TRUE(response.mBody.empty()) << path;
    }
}

TEST_F(HttpCurlTest, OnlyVerifiedHttpsIsSpoken) {
    HttpResponse plain;
    Map<String, String> headers;
    EXPECT_FALSE(Http_Curl::Get()->Request(
        ("http://127.0.0.1:" + std::to_string(spServer->Port()) + "/echo").c_str(), eHttpMethodGet, "", 30, headers,
        plain));
    EXPECT_EQ(plain.mError, "FetchString Curl Error Code: 1");
    EXPECT_EQ(plain.mResponseCode, -1);

    Http_Curl::SetCertificateAuthorityFile(spServer->Certificates().OtherAuthorityFile().c_str());
    HttpResponse otherAuthority;
    EXPECT_FALSE(Get("/echo", otherAuthority));
    EXPECT_EQ(otherAuthority.mError, "FetchString Curl Error Code: 60");
    EXPECT_EQ(otherAuthority.mResponseCode, -1);

    // The certificate names 127.0.0.1 and localhost only.
    Http_Curl::SetCertificateAuthorityFile(spServer->Certificates().AuthorityFile().c_str());
    HttpResponse byName;
    EXPECT_TRUE(Http_Curl::Get()->Request(
        ("https://localhost:" + std::to_string(spServer->Port()) + "/echo").c_str(), eHttpMethodGet, "", 30,
        headers, byName))
        << byName.mError;
}

// A certificate the trusted authority made out to another host is refused: the host name is checked too.
TEST_F(HttpCurlTest, ACertificateForAnotherHostIsRefused) {
    HttpsTestServer elsewhere(true);
    elsewhere.Server().Get("/echo", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("answered", "text/plain");
    });
    elsewhere.Start();
    Http_Curl::SetCertificateAuthorityFile(elsewhere.Certificates().AuthorityFile().c_str());
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Map<String, String> headers;
        HttpResponse response;
        const std::string url = std::string("https://") + host + ":" + std::to_string(elsewhere.Port()) + "/echo";
        EXPECT_FALSE(Http_Curl::Get()->Request(url.c_str(), eHttpMethodGet, "", 30, headers, response))
            << host;
        EXPECT_EQ(response.mError, "FetchString Curl Error Code: 60") << host;
        EXPECT_TRUE(response.mBody.empty()) << host;
    }
}

TEST_F(HttpCurlTest, ATooSlowAnswerTimesOut) {
    HttpResponse response;
    EXPECT_FALSE(Get("/stall", response, 1));
    EXPECT_EQ(response.mError, "FetchString Curl Error Code: 28");
    EXPECT_EQ(response.mResponseCode, -1);
}

TEST_F(HttpCurlTest, AnAnswerPastTheCapFailsClearly) {
    HttpResponse response;
    EXPECT_FALSE(Get("/huge", response, 0));
    EXPECT_EQ(response.mError, "FetchString Answer Too Large");
    EXPECT_TRUE(response.mBody.empty());
}

TEST_F(HttpCurlTest, HandlesAreReusedAfterSuccessAndDroppedAfterFailure) {
    HttpResponse first, second, failed;
    ASSERT_TRUE(Get("/status/200/a", first));
    ASSERT_TRUE(Get("/status/200/b", second));
    EXPECT_EQ(Http_Curl::Get()->GetHandleCount(), 1);
    EXPECT_FALSE(Get("/status/404/x", failed));
    EXPECT_EQ(Http_Curl::Get()->GetHandleCount(), 0);
}

// A shutdown does not wait for a stalled server: the transfer sees the flag at its next progress report.
TEST_F(HttpCurlTest, ShutdownAbortsAStalledTransfer) {
    std::atomic<bool> ended{false};
    HttpResponse response;
    ASSERT_TRUE(HttpClient::BeginRequest());
    std::thread request([&] {
        Get("/stall", response, 0);
        ended.store(true);
        HttpClient::EndRequest();
    });
    ASSERT_TRUE(WaitUntil([] { return sStalled.load(); }));
    HttpClient::Shutdown();
    EXPECT_TRUE(ended.load());
    EXPECT_TRUE(sStalled.load()) << "the shutdown waited for the server's answer";
    sReleaseStall.store(true);
    request.join();
    EXPECT_EQ(response.mError, "FetchString Curl Error Code: 42");
}

// Files fetched into and pushed from a folder location.
class HttpCurlFileTest : public HttpCurlTest {
protected:
    void SetUp() override {
        HttpCurlTest::SetUp();
        ASSERT_NE(ResourceLocations::Initialize(), nullptr);
        ASSERT_TRUE(mFolder.Ok());
        mpLocation =
            ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<Http Test>/"), String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mpLocation);
        std::lock_guard<std::mutex> lock(gSeen.mLock);
        gSeen.mFileRequests = 0;
        gSeen.mLastRange = "none";
    }
    void TearDown() override {
        mpLocation = nullptr;
        ResourceLocations::Shutdown();
        ResourceDirectory::ShutdownAll();
        HttpCurlTest::TearDown();
    }
    void Refresh() { static_cast<ResourceConcreteLocation_Directory*>(mpLocation.Get())->GetDirectory()->Refresh(); }
    void WriteFile(const char* name, const std::string& content) {
        mFolder.Write(name, content);
        Refresh();
    }
    bool Download(const std::string& path, const char* name, int64_t expectedSize, HttpResponse& response,
                  HttpProgressFn progress = nullptr, bool digest = true) {
        Map<String, String> headers;
        return Http_Curl::Get()->GetToFile(spServer->Url(path).c_str(), mpLocation, name, expectedSize, headers,
                                           response, progress, nullptr, digest);
    }

    TestFolder mFolder;
    Ptr<ResourceConcreteLocation> mpLocation;
};

TEST_F(HttpCurlFileTest, DownloadsResumeAShorterFileAndRestartALongerOne) {
    const std::string& content = FileContent();
    const int64_t size = static_cast<int64_t>(content.size());
    struct Case {
        const char* label;
        const char* existing; // null: no file
        size_t keep;          // bytes of the content the file starts with
        int64_t expectedSize;
        int requests;
        const char* range;
    };
    const Case cases[] = {
        {"fresh", nullptr, 0, size, 1, ""},
        {"fresh, size unknown", nullptr, 0, 0, 1, ""},
        {"shorter", "", 1000, size, 1, "bytes=1000-"},
        {"shorter, size unknown", "", 1000, 0, 1, ""},
        {"longer", "trailing bytes", content.size(), size, 1, ""},
        {"complete", "", content.size(), size, 0, "none"},
    };
    for (const Case& c : cases) {
        if (c.existing != nullptr) WriteFile("got.bin", content.substr(0, c.keep) + c.existing);
        {
            std::lock_guard<std::mutex> lock(gSeen.mLock);
            gSeen.mFileRequests = 0;
            gSeen.mLastRange = "none";
        }
        HttpResponse response;
        EXPECT_TRUE(Download("/file", "got.bin", c.expectedSize, response)) << c.label << ": " << response.mError;
        EXPECT_EQ(response.mBody.c_str(), Md5Hex(content)) << c.label;
        EXPECT_EQ(mFolder.Read("got.bin"), content) << c.label;
        std::lock_guard<std::mutex> lock(gSeen.mLock);
        EXPECT_EQ(gSeen.mFileRequests, c.requests) << c.label;
        EXPECT_EQ(gSeen.mLastRange, c.range) << c.label;
        std::filesystem::remove(mFolder.Join("got.bin"));
        Refresh();
    }
}

// A caller that hashes the file itself asks for no digest: the same file lands, resumed the same way, and the
// response's body stays empty.
TEST_F(HttpCurlFileTest, ADownloadWithoutDigestLandsTheSameFile) {
    const std::string& content = FileContent();
    const int64_t size = static_cast<int64_t>(content.size());
    struct Case {
        const char* label;
        bool existing;
        size_t keep;
        int requests;
    };
    const Case cases[] = {{"fresh", false, 0, 1}, {"shorter", true, 1000, 1}, {"complete", true, content.size(), 0}};
    for (const Case& c : cases) {
        if (c.existing) WriteFile("plain.bin", content.substr(0, c.keep));
        {
            std::lock_guard<std::mutex> lock(gSeen.mLock);
            gSeen.mFileRequests = 0;
        }
        HttpResponse response;
        EXPECT_TRUE(Download("/file", "plain.bin", size, response, nullptr, false)) << c.label << ": " << response.mError;
        EXPECT_TRUE(response.mBody.empty()) << c.label;
        EXPECT_EQ(mFolder.Read("plain.bin"), content) << c.label;
        {
            std::lock_guard<std::mutex> lock(gSeen.mLock);
            EXPECT_EQ(gSeen.mFileRequests, c.requests) << c.label;
        }
        std::filesystem::remove(mFolder.Join("plain.bin"));
        Refresh();
    }
}

// A file transfer from a server that stops sending gives up at the low-speed floor, rather than waiting for ever.
TEST_F(HttpCurlFileTest, AStalledDownloadGivesUpAtTheLowSpeedFloor) {
    HttpResponse response;
    EXPECT_FALSE(Download("/stall", "stalled.bin", 0, response));
    EXPECT_EQ(response.mError, "Curl Error Code: 28");
    EXPECT_TRUE(sStalled.load()) << "given up while the server still held the answer";
}

bool AbortAtOnce(void*, int64_t, int64_t) { return true; }

TEST_F(HttpCurlFileTest, FailedDownloadsSayWhy) {
    struct Case {
        const char* path;
        const char* name;
        HttpProgressFn progress;
        int32_t code;
        const char* error;
    };
    const Case cases[] = {
        {"/status/404/x", "a.bin", nullptr, 404, "Http Status: 404"},
        {"/status/200/", "a.bin", nullptr, 200, "Http Status: 200"},
        {"/file", "a.bin", &AbortAtOnce, -1, "Curl Error Code: 42"},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        EXPECT_FALSE(Download(c.path, c.name, 0, response, c.progress)) << c.path;
        EXPECT_EQ(response.mError, c.error) << c.path;
        EXPECT_EQ(response.mResponseCode, c.code) << c.path;
    }
    Map<String, String> headers;
    HttpResponse noName, noLocation;
    EXPECT_FALSE(Http_Curl::Get()->GetToFile(spServer->Url("/file").c_str(), mpLocation, "", 0, headers, noName,
                                             nullptr, nullptr));
    EXPECT_EQ(noName.mError, "ErrorFile");
    EXPECT_FALSE(Http_Curl::Get()->GetToFile(spServer->Url("/file").c_str(), nullptr, "a.bin", 0, headers,
                                             noLocation, nullptr, nullptr));
    EXPECT_EQ(noLocation.mError, "ErrorFile");
}

// An error page, a redirect not followed or a part other than the one asked for never lands in the file.
TEST_F(HttpCurlFileTest, AnAnswerThatIsNotTheFileLeavesTheFileAsItWas) {
    const struct {
        const char* path;
        int64_t expectedSize; // above the file's 9 bytes: a resume
        int32_t code;
        const char* error;
    } cases[] = {
        {"/status/500/errorpage", 0, 500, "Http Status: 500"},
        {"/status/404/errorpage", 0, 404, "Http Status: 404"},
        {"/status/302/moved", 0, 302, "Http Status: 302"},
        {"/status/503/busy", 100, 503, "Http Status: 503"},
        {"/wrongpart", 100, 206, "Http Range Refused"},
        {"/wrongpart", 0, 206, "Http Range Refused"},
    };
    for (const auto& c : cases) {
        WriteFile("kept.bin", "GOOD DATA");
        HttpResponse response;
        EXPECT_FALSE(Download(c.path, "kept.bin", c.expectedSize, response)) << c.path;
        EXPECT_EQ(response.mError, c.error) << c.path;
        EXPECT_EQ(response.mResponseCode, c.code) << c.path;
        EXPECT_EQ(mFolder.Read("kept.bin"), "GOOD DATA") << c.path;
    }
    HttpResponse fresh;
    EXPECT_FALSE(Download("/status/500/errorpage", "new.bin", 0, fresh));
    EXPECT_FALSE(mFolder.Has("new.bin")) << "no file is made for an error page";
}

// The folder finds a file by its name's Symbol: a download named by another text of an existing file's
// Symbol (a digest a hostile manifest made so) neither resumes into that file nor replaces it.
TEST_F(HttpCurlFileTest, ADownloadNamedByAnotherTextOfAFilesSymbolIsRefused) {
    WriteFile("kept.bin", "GOOD DATA");
    const std::optional<std::string> alias = symbolalias::SymbolAlias("kept.bin", "", "", 32);
    ASSERT_TRUE(alias);
    for (const int64_t expectedSize : {int64_t(0), int64_t(FileContent().size())}) {
        HttpResponse response;
        EXPECT_FALSE(Download("/file", alias->c_str(), expectedSize, response)) << expectedSize;
        EXPECT_EQ(response.mError, "ErrorFile") << expectedSize;
        EXPECT_EQ(mFolder.Read("kept.bin"), "GOOD DATA") << expectedSize;
        EXPECT_FALSE(mFolder.Has(*alias)) << expectedSize;
    }
}

// A partial file whose server ignores the range is fetched again whole, not failed at every retry.
TEST_F(HttpCurlFileTest, APartialFileStartsOverWhenTheServerIgnoresTheRange) {
    const std::string& content = FileContent();
    WriteFile("part.bin", content.substr(0, 1000));
    HttpResponse response;
    EXPECT_TRUE(Download("/norange", "part.bin", int64_t(content.size()), response)) << response.mError;
    EXPECT_EQ(response.mBody.c_str(), Md5Hex(content));
    EXPECT_EQ(mFolder.Read("part.bin"), content);
    std::lock_guard<std::mutex> lock(gSeen.mLock);
    EXPECT_EQ(gSeen.mFileRequests, 1);
    EXPECT_EQ(gSeen.mLastRange, "bytes=1000-");
}

bool NoteBytes(void* userData, int64_t done, int64_t) {
    if (done > 0) static_cast<std::atomic<bool>*>(userData)->store(true);
    return false;
}

// The client is destroyed right after the shutdown: a file transfer must have left it by then.
TEST_F(HttpCurlFileTest, ShutdownWaitsForFileTransfersBeforeTheClientGoes) {
    std::atomic<bool> receiving{false}, ended{false};
    HttpResponse response;
    std::thread transfer([&] {
        Map<String, String> headers;
        HttpDownloadFile(spServer->Url("/trickle").c_str(), mpLocation, "t.bin", 0, headers, response, &NoteBytes,
                         &receiving);
        ended.store(true);
    });
    const bool started = WaitUntil([&] { return receiving.load(); });
    EXPECT_TRUE(started) << "the trickle never reached the client";
    if (started) HttpClient::Shutdown();
    EXPECT_TRUE(ended.load()) << "the shutdown returned while the transfer was still in the client";
    sReleaseStall.store(true);
    transfer.join();
    EXPECT_EQ(response.mError, "Curl Error Code: 42");
}

TEST_F(HttpCurlFileTest, UploadsGoChunkedAndAnswerTheDigestOfWhatWasSent) {
    WriteFile("up.bin", FileContent());
    Map<String, String> headers;
    HttpResponse response;
    EXPECT_TRUE(Http_Curl::Get()->PushFile(spServer->Url("/upload").c_str(), mpLocation, "up.bin", 1, headers,
                                           response, nullptr, nullptr))
        << response.mError;
    EXPECT_EQ(response.mBody.c_str(), Md5Hex(FileContent()));
    {
        std::lock_guard<std::mutex> lock(gSeen.mLock);
        EXPECT_EQ(gSeen.mUploadDigest, Md5Hex(FileContent()));
        EXPECT_TRUE(gSeen.mbUploadChunked);
    }
    const std::pair<const char*, int64_t> refused[] = {{"missing.bin", 1}, {"up.bin", 0}, {"", 1}};
    for (const auto& [name, size] : refused) {
        HttpResponse failed;
        EXPECT_FALSE(Http_Curl::Get()->PushFile(spServer->Url("/upload").c_str(), mpLocation, name, size, headers,
                                                failed, nullptr, nullptr));
        EXPECT_EQ(failed.mError, "ErrorFile") << name;
    }
}

TEST(HttpHeaderParserTest, KeepsTheLastAnswersHeaders) {
    Map<String, String> headers;
    HttpHeaderParser parser(headers);
    const char* lines[] = {
        "HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "X-Step: 1\r\n", "\r\n",
        "HTTP/1.1 200 OK\r\n",    "X-Step: 0\r\n",    "Folded: a\r\n", " b\r\n",
        "NoColon\r\n",            "Spaced:   v \r\n", "\r\n",
    };
    for (const char* line : lines) parser.AddLine(line, std::strlen(line));
    EXPECT_EQ(parser.GetStatusLine(), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(headers.count("Location"), 0u);
    EXPECT_EQ(headers["X-Step"], "0");
    EXPECT_EQ(headers["Folded"], "a b");
    EXPECT_EQ(headers["NoColon"], "");
    EXPECT_EQ(headers["Spaced"], "v ");
}

TEST(HttpHeaderParserTest, AHeaderSentTwiceKeepsBothValuesApart) {
    Map<String, String> headers;
    HttpHeaderParser parser(headers);
    const char* lines[] = {"HTTP/1.1 200 OK\r\n", "Set-Cookie: a=1\r\n", "Set-Cookie: b=2\r\n", " c=3\r\n", "\r\n"};
    for (const char* line : lines) parser.AddLine(line, std::strlen(line));
    EXPECT_EQ(headers["Set-Cookie"], "a=1, b=2 c=3");
}

TEST(HttpHeaderParserTest, LineEndsAndEmptyPartsAreReadAsBefore) {
    Map<String, String> headers;
    HttpHeaderParser parser(headers);
    using namespace std::string_view_literals;
    const std::string_view lines[] = {
        "Before: status\r\n"sv, "HTTP/2 200\r\n"sv, "Bare: lf\n"sv,  "NoEnd: x"sv, "Empty:\r\n"sv,         "Colon:: two\r\n"sv,
        "\tTabbed\r\n"sv,       ":nameless\r\n"sv,   "Cr: only\r"sv, "\n"sv,       "Zero: a\0b\r\n"sv,
    };
    for (const std::string_view line : lines) parser.AddLine(line.data(), line.size());
    EXPECT_EQ(parser.GetStatusLine(), "HTTP/2 200\r\n");
    EXPECT_EQ(headers.count("Before"), 0u) << "a header before any status line is dropped";
    EXPECT_EQ(headers["Bare"], "lf");
    EXPECT_EQ(headers["NoEnd"], "x");
    EXPECT_EQ(headers["Empty"], "");
    EXPECT_EQ(headers["Colon"], ": two\tTabbed") << "a folded line joins the header before it";
    EXPECT_EQ(headers.count(""), 0u) << "a line without a name is dropped";
    EXPECT_EQ(headers["Cr"], "only\r");
    EXPECT_EQ(headers["Zero"], String("a\0b", 3));
}

TEST(HttpLoggedURLTest, DropsUserInfoQueryAndFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.invalid/1/auth/", "https://api.invalid/1/auth/"},
        {"https://user:pass@api.invalid/1/auth/?token=secret#x", "https://api.invalid/1/auth/"},
        {"https://api.invalid:8443/a?b=c", "https://api.invalid:8443/a"},
        {"not a url?secret", "not a url"},
        {"", ""},
        {"https://api.invalid/1/auth/?other", "https://api.invalid/1/auth/"},
    };
    // Each address twice in a row, then all in the other order: a thread's last answer is kept and must
    // follow the address asked.
    for (const auto& [url, logged] : cases) {
        EXPECT_EQ(HttpLoggedURL(url), logged) << url;
        EXPECT_EQ(HttpLoggedURL(url), logged) << url;
    }
    for (size_t i = std::size(cases); i-- > 0;) EXPECT_EQ(HttpLoggedURL(cases[i].first), cases[i].second) << i;
    // Another thread keeps its own.
    std::thread other([&] {
        for (const auto& [url, logged] : cases) EXPECT_EQ(HttpLoggedURL(url), logged) << url;
    });
    other.join();
    EXPECT_EQ(HttpLoggedURL(cases[0].first), cases[0].second);
}

} // namespace httpcurltest

namespace httpcurltest {

// Requests from many threads while the service shuts down: each either runs to an answer or aborts, or is
// refused; the shutdown ends and nothing counts in after it.
TEST_F(HttpCurlTest, RequestsFromManyThreadsSurviveAShutdown) {
    for (int round = 0; round < 3; ++round) {
        HttpClient::Start();
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                while (!stop.load()) {
                    if (!HttpClient::BeginRequest()) {
                        std::this_thread::yield();
                        continue;
                    }
                    HttpResponse response;
                    if (Get(t % 2 == 0 ? "/status/200/ok" : "/stall", response, 0)) ++answered;
                    HttpClient::EndRequest();
                }
            });
        }
        ASSERT_TRUE(WaitUntil([&] { return answered.load() > 0 && sStalled.load(); }));
        HttpClient::Shutdown();
        EXPECT_EQ(HttpClient::ActiveRequests(), 0);
        stop.store(true);
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(HttpClient::ActiveRequests(), 0);
        sReleaseStall.store(true);
        ASSERT_TRUE(WaitUntil([] { return !sStalled.load(); }));
        sReleaseStall.store(false);
    }
    HttpClient::Start();
}

} // namespace httpcurltest
