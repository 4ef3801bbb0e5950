/*
 * Checks how service addresses, request headers, entity tags and JSON requests come out of the
 * network settings. Settings, token and cached headers are process-wide, so the order of calls
 * within a test matters and the fixture resets settings and headers after each one. Three of the
 * tests only build or parse values; the last sends real requests to an HTTPS server that echoes
 * the headers it received.
 */
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/NetworkService.h"

#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <string>

namespace networkservicetest {

class NetworkServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        NetworkReadPreferences(nullptr);
        NetworkClearServiceHeaders();
    }
};

TEST_F(NetworkServiceTest, ServiceAddressesFollowTheBaseAndTheVersions) {
    // Reading null preferences puts the defaults back, so the first address is that of an
    // unconfigured game.
    NetworkReadPreferences(nullptr);
    String url;
    NetworkBuildServiceURL(eNetworkService_CloudSync, url);
    EXPECT_EQ(url, "https://api.invalid/1/cloudsync/") << "an unconfigured game has a base that never resolves";
    EXPECT_EQ(Http_Curl::GetCertificateAuthorityFile(), "");

    NetworkServiceSettings settings;
    settings.mBaseURL = "https://services.example";
    // Only cloudsync is given a version; services without an entry use 1. Kinds outside the known
    // range, such as 9 and -1, get the name "unknown".
    settings.mVersions["cloudsync"] = 2;
    NetworkSetServiceSettings(settings);
    const std::pair<int32_t, const char*> cases[] = {
        {eNetworkService_CloudSync, "https://services.example/2/cloudsync/"},
        {eNetworkService_Auth, "https://services.example/1/auth/"},
        {eNetworkService_BulkResource, "https://services.example/1/bulkresource/"},
        {eNetworkService_Tool, "https://services.example/1/tool/"},
        {eNetworkService_SynchFs, "https://services.example/1/synchfs/"},
        {9, "https://services.example/1/unknown/"},
        {-1, "https://services.example/1/unknown/"},
    };
    for (const auto& [kind, expected] : cases) {
        // url still holds the previous address, so this also shows that the call replaces the
        // string and does not append to it.
        NetworkBuildServiceURL(kind, url);
        EXPECT_EQ(url, expected) << kind;
    }
}

TEST_F(NetworkServiceTest, MachineHeadersComeBeforeATokenAndCachedOnesStay) {
    NetworkServiceSettings settings;
    // The game header carries the project name in lower case, so this one is expected as "lantern
    // hill" below.
    settings.mProjectName = "Lantern HILL";
    NetworkSetServiceSettings(settings);

    Map<String, String> first{{"X-OHX-game", "mine"}};
    NetworkAddServiceHeaders(first);
    EXPECT_EQ(first["X-OHX-game"], "mine") << "a header the caller set keeps its value";
    EXPECT_EQ(first["X-OHX-applicationVersion"], "1.0.0.2");
    EXPECT_EQ(first["X-OHX-platform"], "pc");
    EXPECT_EQ(first.count("X-OHX-machineId"), 1u);
    EXPECT_EQ(first.count("X-OHX-machineUser"), 1u);
    EXPECT_EQ(first.count("X-OHX-token"), 0u);

    // The token arrives after the first call has cached the machine headers, so the second map
    // holds both.
    NetworkSetToken("t0ken");
    Map<String, String> second;
    NetworkAddServiceHeaders(second);
    EXPECT_EQ(second["X-OHX-game"], "lantern hill");
    EXPECT_EQ(second["X-OHX-token"], "t0ken");
    EXPECT_EQ(second.count("X-OHX-machineId"), 1u) << "machine headers cached before a token stay";
    EXPECT_EQ(second["X-OHX-requestTime"], first["X-OHX-requestTime"]) << "one request time per run";

    // A run that knows its token from the start never computes the machine headers.
    NetworkClearServiceHeaders();
    // The cache has to be cleared first; otherwise the machine headers computed above would turn
    // up in the third map too.
    NetworkSetToken("t0ken");
    Map<String, String> third;
    NetworkAddServiceHeaders(third);
    EXPECT_EQ(third.count("X-OHX-machineId"), 0u);
    EXPECT_EQ(third.count("X-OHX-machineUser"), 0u);
    // With the token taken away its header goes, and the machine headers are computed after all.
    NetworkSetToken("");
    Map<String, String> fourth;
    NetworkAddServiceHeaders(fourth);
    EXPECT_EQ(fourth.count("X-OHX-token"), 0u);
    EXPECT_EQ(fourth.count("X-OHX-machineId"), 1u);
}

TEST_F(NetworkServiceTest, EntityTagsLoseTheirQuotesAndWeakOnesCountAsNone) {
    // White space and line ends are trimmed first, then a quote is needed at both ends: a padded
    // "abc" in quotes gives abc, while a bare abc, a W/ prefix or a single quote gives an empty
    // tag.
    const std::pair<const char*, const char*> cases[] = {
        {"\"abc\"", "abc"}, {" \"abc\"\r\n", "abc"}, {"abc", ""}, {"W/\"abc\"", ""},
        {"\"", ""},         {"\"\"", ""},            {"", ""},
    };
    for (const auto& [header, tag] : cases) {
        HttpResponse response;
        response.mHeaders["ETag"] = header;
        EXPECT_EQ(HttpGetETag(response), tag) << header;
    }
    // A response without the header gives the same empty tag as a malformed one.
    EXPECT_EQ(HttpGetETag(HttpResponse()), "");
    EXPECT_EQ(NetworkGetItemKey({{"X-OHX-itemKey", "k1"}}), "k1");
    EXPECT_EQ(NetworkGetItemKey({}), "");
}

TEST_F(NetworkServiceTest, RequestsGetJsonDefaultsAndAreRefusedWithoutARunningClient) {
    httpstest::HttpsTestServer server;
    // Answers with the three headers joined by "|", so one comparison of the body shows what was
    // really sent.
    server.Server().Post("/1/tool/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Content-Type") + "|" + request.get_header_value("Accept") +
                                 "|" + request.get_header_value("X-OHX-game"),
                             "text/plain");
    });
    server.Start();
    NetworkServiceSettings settings;
    // The port is read after Start, so the base address can only be built here.
    settings.mBaseURL = ("https://127.0.0.1:" + std::to_string(server.Port())).c_str();
    settings.mProjectName = "Sample";
    NetworkSetServiceSettings(settings);
    Http_Curl::SetCertificateAuthorityFile(server.Certificates().AuthorityFile().c_str());
    String url;
    NetworkBuildServiceURL(eNetworkService_Tool, url);
    url += "echo";

    // Takes the headers by value, so the service headers added for one request do not reach the
    // next.
    auto request = [&](Map<String, String> headers, HttpResponse& response) {
        NetworkAddServiceHeaders(headers);
        return HttpRequest(url, eHttpMethodPost, "{}", 30, headers, response);
    };
    // A refused request returns false and leaves the response alone, so callers must go by the
    // return value and not look for an error text.
    HttpResponse untouched;
    untouched.mError = "untouched";
    EXPECT_FALSE(request({}, untouched)) << "no client";
    EXPECT_EQ(untouched.mError, "untouched");

    HttpClient::Start();
    Http_Curl::Create();
    HttpResponse json, own;
    EXPECT_TRUE(request({}, json)) << json.mError;
    EXPECT_EQ(json.mBody, "application/json|application/json|sample");
    // The caller's Content-Type wins, while the missing Accept still gets its JSON default.
    EXPECT_TRUE(request({{"Content-Type", "application/octet-stream"}}, own)) << own.mError;
    EXPECT_EQ(own.mBody, "application/octet-stream|application/json|sample");

    // Http_Curl still exists here, so the refusal comes from the stopped client.
    HttpClient::Shutdown();
    HttpResponse shuttingDown;
    shuttingDown.mError = "untouched";
    EXPECT_FALSE(request({}, shuttingDown));
    EXPECT_EQ(shuttingDown.mError, "untouched");
    Http_Curl::Destroy();
    // TearDown does not reset the authority file, and the address test expects it to be empty.
    Http_Curl::SetCertificateAuthorityFile(String());
}

} // namespace networkservicetest
