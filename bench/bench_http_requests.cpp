#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/online/NetworkService.h"
#include "support/HttpsTestServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <atomic>
#include <string>

// 200 GETs of a small answer from the HTTPS test server on this machine, in the same run:
//   - BM_Curl_KeptHandle: one plain curl easy handle, kept alive across the requests (the floor);
//   - BM_HttpRequest: the engine's requests, which take a pooled handle for each request.
// Each reports "tls handshakes": the handshakes the server completed while the benchmark ran, all its passes of
// 200 requests together. A connection kept alive makes it 1 (0 when one from an earlier run is still open).

namespace {

constexpr int kRequests = 200;

// Handshakes the server has completed.
std::atomic<int64_t> gHandshakes{0};

void CountHandshake(const SSL*, int where, int) {
    if (where & SSL_CB_HANDSHAKE_DONE) gHandshakes.fetch_add(1, std::memory_order_relaxed);
}

void ReportHandshakes(benchmark::State& state, int64_t before) {
    state.counters["tls handshakes"] = double(gHandshakes.load(std::memory_order_relaxed) - before);
}

struct Service {
    Service() {
        ThreadContext::InitTable();
        LockedHeap::Create();
        mServer.Server().Get("/bench", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"notice\":\"the gate opens at dusk\"}", "application/json");
        });
        SSL_CTX_set_info_callback(mServer.Server().ssl_context(), &CountHandshake);
        mServer.Start();
        Http_Curl::SetCertificateAuthorityFile(mServer.Certificates().AuthorityFile().c_str());
        HttpClient::Start();
        Http_Curl::Create();
    }
    httpstest::HttpsTestServer mServer;
};

Service& TheService() {
    static Service service;
    return service;
}

size_t Keep(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void BM_Curl_KeptHandle(benchmark::State& state) {
    Service& service = TheService();
    const std::string url = service.mServer.Url("/bench");
    const std::string authority = service.mServer.Certificates().AuthorityFile();
    CURL* handle = curl_easy_init();
    std::string body;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CAINFO, authority.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    const int64_t handshakes = gHandshakes.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            body.clear();
            if (curl_easy_perform(handle) != CURLE_OK) state.SkipWithError("a request failed");
        }
    }
    ReportHandshakes(state, handshakes);
    curl_easy_cleanup(handle);
}
BENCHMARK(BM_Curl_KeptHandle)->Unit(benchmark::kMillisecond);

void BM_HttpRequest(benchmark::State& state) {
    Service& service = TheService();
    const String url = service.mServer.Url("/bench").c_str();
    const int64_t handshakes = gHandshakes.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            Map<String, String> headers;
            HttpResponse response;
            if (!HttpRequest(url, eHttpMethodGet, String(), 30, headers, response)) state.SkipWithError("a request failed");
        }
    }
    ReportHandshakes(state, handshakes);
}
BENCHMARK(BM_HttpRequest)->Unit(benchmark::kMillisecond);

} // namespace
