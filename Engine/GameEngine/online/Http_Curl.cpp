#include "GameEngine/online/Http_Curl.h"

#include "GameEngine/online/EventLog.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/UserSpaceLocations.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cctype>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

std::mutex gClientLock;
Http_Curl* gpClient = nullptr;
std::mutex gAuthorityLock;
String gAuthorityFile;
std::atomic<long> gFileConnectSeconds{Http_Curl::kFileConnectSeconds};

// The service headers identify the game and the player: a request carrying one never follows a redirect.
bool HasServiceHeader(const Map<String, String>& headers) {
    for (const auto& [name, value] : headers) {
        if (name.size() >= 6 && strncasecmp(name.c_str(), "X-OHX-", 6) == 0) return true;
    }
    return false;
}

// A CR, LF or NUL would let header text start a header or a request of its own.
bool IsSafeHeaderText(const String& text) {
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

bool AreSafeHeaders(const Map<String, String>& headers) {
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find(':') != String::npos || !IsSafeHeaderText(name) || !IsSafeHeaderText(value))
            return false;
    }
    return true;
}

size_t HeaderCallback(char* text, size_t size, size_t count, void* data) {
    static_cast<HttpHeaderParser*>(data)->AddLine(text, size * count);
    return size * count;
}

// An answer kept in memory, cut off past the client's cap.
struct HttpMemorySink {
    String mBody;
    bool mbTooLarge = false;

    static size_t Write(char* text, size_t size, size_t count, void* data) {
        HttpMemorySink& sink = *static_cast<HttpMemorySink*>(data);
        const size_t total = size * count;
        if (total > Http_Curl::kMaxAnswerBytes - std::min(sink.mBody.size(), Http_Curl::kMaxAnswerBytes)) {
            sink.mbTooLarge = true;
            return 0;
        }
        sink.mBody.append(text, total);
        return total;
    }
};

size_t DiscardCallback(char*, size_t size, size_t count, void*) { return size * count; }

// Reported at least once a second while a transfer runs, stalled or not: a shutting-down service ends it.
int ShutdownProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return HttpClient::IsShuttingDown() ? 1 : 0;
}

void AddSymbolEvent(const char* key, const String& value) {
    EventLog::AddEventValue(Symbol(key), Symbol(value.c_str()), 10, 0);
}

void AddNumberEvent(const char* key, int64_t value) { EventLog::AddEventValue64(Symbol(key), value, 10, 2); }

// The options every transfer shares: the safe TLS, the redirect policy, the header parser and the shutdown
// check.
void SetCommonOptions(CURL* curl, const String& url, bool followRedirects, HttpHeaderParser& parser,
                      curl_slist* headerList) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const String authorityFile = Http_Curl::GetCertificateAuthorityFile();
    if (!authorityFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, authorityFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, Http_Curl::kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &parser);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ShutdownProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
}

// An MD5 digest fed as bytes pass.
class HttpDigest {
public:
    HttpDigest() : mpContext(EVP_MD_CTX_new()) { Restart(); }
    ~HttpDigest() { EVP_MD_CTX_free(mpContext); }
    HttpDigest(const HttpDigest&) = delete;
    HttpDigest& operator=(const HttpDigest&) = delete;

    void Restart() {
        if (mpContext != nullptr) mbValid = EVP_DigestInit_ex(mpContext, EVP_md5(), nullptr) == 1;
    }
    void Add(const void* bytes, size_t size) {
        mbValid = mbValid && EVP_DigestUpdate(mpContext, bytes, size) == 1;
    }
    // 32 lower-case hexadecimal digits; empty when the digest failed.
    String Finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!mbValid || EVP_DigestFinal_ex(mpContext, digest, &length) != 1 || length != 16) return String();
        mbValid = false;
        return String::HexEncode(digest, length);
    }

private:
    EVP_MD_CTX* mpContext;
    bool mbValid = false;
};

// Writes a download into its resource, hashing what lands there.
struct HttpFileSink {
    static constexpr uint32_t kHashPiece = 32768;

    Ptr<ResourceConcreteLocation> mpLocation;
    String mName;
    CURL* mpCurl = nullptr;
    // The answer's headers, read before the first byte is written.
    const Map<String, String>* mpHeaders = nullptr;
    uint64_t mPosition = 0;
    uint64_t mResumeOffset = 0;
    bool mbCheckedResume = false;
    // Set when the answer was not one to write: its status, or a part other than the one asked for.
    bool mbRefused = false;
    HttpDigest mDigest;
    // False when the caller hashes the file itself: nothing is hashed here.
    bool mbHashing = true;
    Ptr<DataStream> mpStream;
    bool mbCouldNotOpen = false;
    // The size the file must reach (0 when unknown), and whether the answer went past it.
    uint64_t mExpectedSize = 0;
    bool mbTooLarge = false;

    // Opens the file in place and hashes what it holds: its size, or 0 when it cannot be read whole.
    uint64_t PrepareResume() {
        mpStream = mpLocation->OpenResource(Symbol(mName.c_str()), eResourceAccess_ReadWrite, 0);
        if (!mpStream) return 0;
        const uint64_t size = mpStream->GetSize();
        if (!mbHashing) {
            mPosition = size;
            return size;
        }
        std::string buffer(kHashPiece, '\0');
        uint64_t offset = 0;
        while (offset < size) {
            DataStreamOp op;
            op.mpBuffer = buffer.data();
            op.mSize = static_cast<uint32_t>(std::min<uint64_t>(kHashPiece, size - offset));
            op.mOffset = offset;
            if (!mpStream->Read(op) || op.mTransferred == 0) {
                StartOver();
                return 0;
            }
            mDigest.Add(buffer.data(), op.mTransferred);
            offset += op.mTransferred;
        }
        mPosition = size;
        return size;
    }
    void StartOver() {
        mpStream = nullptr;
        mDigest.Restart();
        mPosition = 0;
    }
    // A part (206) is taken only when a range was asked for and it starts where the file ends.
    bool IsPartAskedFor(long status) const {
        if (status != 206) return true;
        if (mResumeOffset == 0 || !mpHeaders) return false;
        for (const auto& [name, value] : *mpHeaders)
            if (strcasecmp(name.c_str(), "Content-Range") == 0)
                return value.rfind("bytes " + std::to_string(mResumeOffset) + "-", 0) == 0;
        return false;
    }

    static size_t Write(char* bytes, size_t size, size_t count, void* data) {
        HttpFileSink& sink = *static_cast<HttpFileSink*>(data);
        const size_t total = size * count;
        if (!sink.mbCheckedResume) {
            sink.mbCheckedResume = true;
            long status = 0;
            curl_easy_getinfo(sink.mpCurl, CURLINFO_RESPONSE_CODE, &status);
            // An error page never lands in the file: the file stays as it was.
            if (status / 100 != 2 || !sink.IsPartAskedFor(status)) {
                sink.mbRefused = true;
                return 0;
            }
            // A server that ignored the range sends the whole file: it replaces the partial one.
            if (sink.mResumeOffset != 0 && status != 206) sink.StartOver();
        }
        if (sink.mbRefused) return 0;
        // A server that sends more than the file holds gets no more room in the player's folder than that.
        if (sink.mExpectedSize != 0 && total > sink.mExpectedSize - std::min(sink.mPosition, sink.mExpectedSize)) {
            sink.mbTooLarge = true;
            return 0;
        }
        if (!sink.mpStream && !sink.mbCouldNotOpen) {
            sink.mpStream = ResourceConcreteLocation::OpenResourceStream(sink.mpLocation.Get(), sink.mName,
                                                                         eResourceAccess_Write);
            if (!sink.mpStream) sink.mbCouldNotOpen = true;
        }
        if (!sink.mpStream) return 0;
        size_t written = 0;
        while (written < total) {
            DataStreamOp op;
            op.mpBuffer = bytes + written;
            op.mSize = static_cast<uint32_t>(std::min<size_t>(total - written, UINT32_MAX));
            op.mOffset = sink.mPosition;
            if (!sink.mpStream->Write(op) || op.mTransferred == 0) break;
            if (sink.mbHashing) sink.mDigest.Add(bytes + written, op.mTransferred);
            sink.mPosition += op.mTransferred;
            written += op.mTransferred;
        }
        return written;
    }
};

// Reads an upload from its resource, hashing what is sent.
struct HttpFileSource {
    Ptr<ResourceConcreteLocation> mpLocation;
    String mName;
    uint64_t mPosition = 0;
    HttpDigest mDigest;
    Ptr<DataStream> mpStream;
    bool mbCouldNotOpen = false;

    static size_t Read(char* bytes, size_t size, size_t count, void* data) {
        HttpFileSource& source = *static_cast<HttpFileSource*>(data);
        if (!source.mpStream && !source.mbCouldNotOpen) {
            source.mpStream = source.mpLocation->OpenResource(Symbol(source.mName.c_str()), eResourceAccess_Read, 0);
            if (!source.mpStream) source.mbCouldNotOpen = true;
        }
        if (!source.mpStream) return 0;
        DataStreamOp op;
        op.mpBuffer = bytes;
        op.mSize = static_cast<uint32_t>(std::min<size_t>(size * count, UINT32_MAX));
        op.mOffset = source.mPosition;
        if (!source.mpStream->Read(op)) return 0;
        source.mDigest.Add(bytes, op.mTransferred);
        source.mPosition += op.mTransferred;
        return op.mTransferred;
    }
};

struct HttpProgressRelay {
    HttpProgressFn mpFunction = nullptr;
    void* mpUserData = nullptr;
    bool mbUpload = false;

    // Reported at least once a second: a shutting-down service ends the transfer even when stalled.
    static int Report(void* data, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                      curl_off_t uploaded) {
        if (HttpClient::IsShuttingDown()) return 1;
        const HttpProgressRelay& relay = *static_cast<const HttpProgressRelay*>(data);
        if (relay.mpFunction == nullptr) return 0;
        const bool abort = relay.mbUpload ? relay.mpFunction(relay.mpUserData, uploaded, uploadTotal)
                                          : relay.mpFunction(relay.mpUserData, downloaded, downloadTotal);
        return abort ? 1 : 0;
    }
};

// The options of both file transfers: give up on a transfer slower than the floor, but set no overall limit.
void SetFileTransferOptions(CURL* curl, HttpProgressRelay& relay) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, Http_Curl::kLowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, Http_Curl::kLowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, Http_Curl::GetFileConnectSeconds());
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpProgressRelay::Report);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &relay);
}

int64_t SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
}

curl_slist* BuildHeaderList(const Map<String, String>& headers) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        String line = name;
        line += ": ";
        line += value;
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) break;
        list = grown;
    }
    return list;
}

// Records the outcome of a file transfer in the open event frame and the response: true for a 2xx answer
// after which bytes moved.
// Takes away a landing file of the name that is no regular file (a link, a pipe, a device): writing through
// it would reach whatever it leads to. The entry itself goes, never what it points at. False when it stays.
bool ClearIrregularLanding(ResourceConcreteLocation* location, const String& name) {
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    ResourceDirectory* directory = folder ? folder->GetDirectory() : nullptr;
    if (!directory) return true;
    const String actual = directory->GetName(Symbol(name.c_str()));
    if (actual.empty()) return true;
    struct stat status {};
    const String path = DataStreamFile_Win::ToHostPath(directory->GetPath()) + actual;
    if (::lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return true;
    if (::unlink(path.c_str()) != 0) return false;
    directory->Refresh();
    return true;
}

bool FinishFileTransfer(CURL* curl, CURLcode code, uint64_t bytesMoved, HttpResponse& response) {
    if (code != CURLE_OK) {
        AddNumberEvent("Http Curl Error", code);
        response.mError = "Curl Error Code: " + std::to_string(code);
        return false;
    }
    long status = -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.mResponseCode = static_cast<int32_t>(status);
    AddNumberEvent("Http Response Code", status);
    if (status / 100 == 2 && bytesMoved != 0) return true;
    response.mError = "Http Status: " + std::to_string(status);
    return false;
}

} // namespace

void HttpHeaderParser::AddLine(const char* text, std::size_t size) {
    // Read through views: only the name and the value's bytes are copied, into the parser and the map.
    std::string_view line(text, size);
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect or an interim 1xx): only the last one's headers count.
        mStatusLine.assign(text, size);
        mHeaders.clear();
        mName.clear();
        return;
    }
    if (mStatusLine.empty()) return;
    if (line.ends_with("\r\n")) line.remove_suffix(2);
    else if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.empty()) return;
    std::string_view value;
    const bool folded = std::isspace(static_cast<unsigned char>(line[0]));
    if (folded) {
        // A folded continuation of the header before.
        value = line;
    } else {
        const size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        mName.assign(name.data(), name.size());
        size_t start = colon == std::string_view::npos ? line.size() : colon + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        value = line.substr(start);
    }
    if (mName.empty()) return;
    String& entry = mHeaders[mName];
    // A header sent twice keeps both values, apart as a list; a folded line goes on its header's value.
    if (!entry.empty() && !folded) entry += ", ";
    entry.append(value.data(), value.size());
}

namespace {

// The logged form of one address, worked out by curl's parser.
String LoggedURLOf(const String& url) {
    CURLU* parts = curl_url();
    if (parts == nullptr) return String();
    String logged;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        curl_url_set(parts, CURLUPART_USER, nullptr, 0);
        curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
        curl_url_set(parts, CURLUPART_OPTIONS, nullptr, 0);
        curl_url_set(parts, CURLUPART_QUERY, nullptr, 0);
        curl_url_set(parts, CURLUPART_FRAGMENT, nullptr, 0);
        char* text = nullptr;
        if (curl_url_get(parts, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) logged = text;
        curl_free(text);
    } else {
        // Not an address curl reads: keep what comes before any user info or query.
        logged = url.substr(0, url.find_first_of("?#@"));
    }
    curl_url_cleanup(parts);
    return logged;
}

} // namespace

String HttpLoggedURL(const String& url) {
    // A thread asks for the same address request after request; curl's parse of it costs more than the
    // rest of the engine's part of a request, so each thread keeps its last answer. Kept in the standard
    // allocator: thread-exit destructors may run after the engine's heaps are gone.
    thread_local std::string lastUrl;
    thread_local std::string lastLogged;
    thread_local bool known = false;
    const std::string_view asked(url.data(), url.size());
    if (!known || asked != lastUrl) {
        const String logged = LoggedURLOf(url);
        lastUrl.assign(asked);
        lastLogged.assign(logged.data(), logged.size());
        known = true;
    }
    return String(lastLogged.c_str(), lastLogged.size());
}

Http_Curl::Http_Curl() { curl_global_init(CURL_GLOBAL_ALL); }

Http_Curl::~Http_Curl() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (auto& [handle, busy] : mHandles) curl_easy_cleanup(static_cast<CURL*>(handle));
        mHandles.clear();
    }
    curl_global_cleanup();
}

void Http_Curl::Create() {
    std::lock_guard<std::mutex> lock(gClientLock);
    if (gpClient == nullptr) gpClient = new Http_Curl();
}

void Http_Curl::Destroy() {
    std::lock_guard<std::mutex> lock(gClientLock);
    delete gpClient;
    gpClient = nullptr;
}

Http_Curl* Http_Curl::Get() {
    std::lock_guard<std::mutex> lock(gClientLock);
    return gpClient;
}

void Http_Curl::SetCertificateAuthorityFile(const String& path) {
    std::lock_guard<std::mutex> lock(gAuthorityLock);
    gAuthorityFile = path;
}

String Http_Curl::GetCertificateAuthorityFile() {
    std::lock_guard<std::mutex> lock(gAuthorityLock);
    return gAuthorityFile;
}

void Http_Curl::SetFileConnectSeconds(long seconds) {
    gFileConnectSeconds.store(seconds > 0 ? seconds : kFileConnectSeconds);
}

long Http_Curl::GetFileConnectSeconds() { return gFileConnectSeconds.load(); }

void* Http_Curl::AcquireHandle(bool forceNew) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!forceNew) {
        for (auto& [handle, busy] : mHandles) {
            if (!busy) {
                busy = true;
                curl_easy_reset(static_cast<CURL*>(handle));
                return handle;
            }
        }
    }
    CURL* handle = curl_easy_init();
    if (handle != nullptr) mHandles[handle] = true;
    return handle;
}

void Http_Curl::ReleaseHandle(void* handle, bool destroy) {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mHandles.find(handle);
    if (it == mHandles.end()) return;
    it->second = false;
    if (destroy) {
        curl_easy_cleanup(static_cast<CURL*>(handle));
        mHandles.erase(it);
    }
}

int32_t Http_Curl::GetHandleCount() {
    std::lock_guard<std::mutex> lock(mLock);
    return static_cast<int32_t>(mHandles.size());
}

bool Http_Curl::Request(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                        Map<String, String>& headers, HttpResponse& response) {
    response.mResponseCode = -1;
    if (!AreSafeHeaders(headers)) {
        response.mError = "Http Header Refused";
        return false;
    }
    CURL* curl = static_cast<CURL*>(AcquireHandle(false));
    if (curl == nullptr) {
        response.mError = "FetchString Curl Error Code: " + std::to_string(CURLE_FAILED_INIT);
        return false;
    }
    const bool followRedirects = !HasServiceHeader(headers);
    HttpHeaderParser parser(response.mHeaders);
    curl_slist* headerList = BuildHeaderList(headers);
    HttpMemorySink sink;
    String& received = sink.mBody;

    const long timeout = timeoutSeconds > 0 ? timeoutSeconds : 0;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout == 0 ? 0L : std::max(1L, timeout / 2));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpMemorySink::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    SetCommonOptions(curl, url, followRedirects, parser, headerList);
    if (!body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    if (method == eHttpMethodPost) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (method == eHttpMethodPut) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    const int64_t elapsedSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();

    EventLog::BeginFrame(__FILE__, __LINE__);
    AddSymbolEvent("Http URL", HttpLoggedURL(url));
    AddNumberEvent("Http Method", method);
    AddNumberEvent("Http Elapsed Time", elapsedSeconds);
    bool succeeded = false;
    if (code != CURLE_OK) {
        AddNumberEvent("Http Curl Error", code);
        response.mError = sink.mbTooLarge ? std::string("FetchString Answer Too Large")
                                          : "FetchString Curl Error Code: " + std::to_string(code);
    } else {
        long status = -1;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.mResponseCode = static_cast<int32_t>(status);
        AddNumberEvent("Http Response Code", status);
        const std::string statusText = "Http Status: " + std::to_string(status);
        if (status / 100 == 3) {
            // A redirect not followed: the service headers stay with the host they were meant for.
            response.mError = statusText;
        } else if (received.empty()) {
            response.mError = "FetchString Empty Result";
        } else if (status != 0 && status / 100 != 2) {
            response.mError = statusText + "; " + received;
        } else {
            response.mBody = std::move(received);
            response.mError.clear();
            succeeded = true;
        }
    }
    EventLog::EndFrame();
    curl_slist_free_all(headerList);
    // A handle that saw a failure is not reused.
    ReleaseHandle(curl, !succeeded);
    return succeeded;
}

bool Http_Curl::GetToFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name,
                          int64_t expectedSize, Map<String, String>& headers, HttpResponse& response,
                          HttpProgressFn progress, void* userData, bool digest) {
    if (!location || name.empty()) {
        response.mError = "ErrorFile";
        return false;
    }
    if (!AreSafeHeaders(headers)) {
        response.mResponseCode = -1;
        response.mError = "Http Header Refused";
        return false;
    }
    // Another name of the same Symbol is another file: it is neither resumed nor replaced.
    if (!UserSpaceLocations::IsOwnName(location.Get(), name)) {
        response.mError = "ErrorFile";
        return false;
    }
    // A landing file that is no regular file (a link to a file elsewhere, say) is never written through.
    if (!ClearIrregularLanding(location.Get(), name)) {
        response.mError = "ErrorFile";
        return false;
    }
    HttpFileSink sink;
    sink.mpLocation = location;
    sink.mName = name;
    sink.mbHashing = digest;
    if (expectedSize > 0) sink.mExpectedSize = uint64_t(expectedSize);
    if (expectedSize > 0 && location->HasResource(Symbol(name.c_str()))) {
        const uint64_t existing = sink.PrepareResume();
        if (existing == static_cast<uint64_t>(expectedSize)) {
            // Already complete: nothing to fetch, nothing to log.
            sink.mpStream = nullptr;
            response.mBody = digest ? sink.mDigest.Finish() : String();
            response.mError.clear();
            return true;
        }
        if (existing < static_cast<uint64_t>(expectedSize)) sink.mResumeOffset = existing;
        else sink.StartOver();
    }
    // Download handles are never pooled.
    CURL* curl = static_cast<CURL*>(AcquireHandle(true));
    if (curl == nullptr) {
        response.mResponseCode = -1;
        response.mError = "Curl Error Code: " + std::to_string(CURLE_FAILED_INIT);
        return false;
    }
    sink.mpCurl = curl;
    sink.mpHeaders = &response.mHeaders;
    response.mResponseCode = -1;
    HttpHeaderParser parser(response.mHeaders);
    curl_slist* headerList = BuildHeaderList(headers);
    HttpProgressRelay relay{progress, userData, false};
    SetCommonOptions(curl, url, !HasServiceHeader(headers), parser, headerList);
    SetFileTransferOptions(curl, relay);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpFileSink::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // The range is asked for plainly (not as a resume, which libcurl fails before any write when the server
    // ignores it): a whole file in answer starts the file over.
    const std::string range = std::to_string(sink.mResumeOffset) + "-";
    if (sink.mResumeOffset != 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    const int64_t elapsedSeconds = SecondsSince(start);

    EventLog::BeginFrame(__FILE__, __LINE__);
    AddSymbolEvent("Http URL", HttpLoggedURL(url));
    AddSymbolEvent("Http File Request", name);
    AddNumberEvent("Http Elapsed Time", elapsedSeconds);
    // A refused answer ended the transfer through the write error; the status says why.
    bool succeeded = FinishFileTransfer(curl, sink.mbRefused ? CURLE_OK : code, sink.mbRefused ? 0 : sink.mPosition,
                                        response);
    if (sink.mbRefused && response.mResponseCode / 100 == 2) response.mError = "Http Range Refused";
    if (sink.mbTooLarge) {
        response.mError = "Http File Too Large";
        // What landed cannot be trusted to be the file's beginning: a new file is not kept.
        if (sink.mpStream) DataStreamFile_Win::Abandon(sink.mpStream);
    }
    if (succeeded) {
        // The file must be in place before the caller hears of it.
        const Ptr<DataStream> stream = sink.mpStream;
        sink.mpStream = nullptr;
        if (stream && !DataStreamFile_Win::Complete(stream)) {
            response.mError = "ErrorFile";
            succeeded = false;
        } else {
            response.mBody = digest ? sink.mDigest.Finish() : String();
            response.mError.clear();
        }
    }
    EventLog::EndFrame();
    curl_slist_free_all(headerList);
    ReleaseHandle(curl, true);
    return succeeded;
}

bool Http_Curl::PushFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name,
                         int64_t size, Map<String, String>& headers, HttpResponse& response, HttpProgressFn progress,
                         void* userData) {
    if (!location || name.empty() || size == 0 || !location->HasResource(Symbol(name.c_str())) ||
        !UserSpaceLocations::IsOwnName(location.Get(), name)) {
        response.mError = "ErrorFile";
        return false;
    }
    response.mResponseCode = -1;
    if (!AreSafeHeaders(headers)) {
        response.mError = "Http Header Refused";
        return false;
    }
    CURL* curl = static_cast<CURL*>(AcquireHandle(true));
    if (curl == nullptr) {
        response.mError = "Curl Error Code: " + std::to_string(CURLE_FAILED_INIT);
        return false;
    }
    HttpFileSource source;
    source.mpLocation = location;
    source.mName = name;
    HttpHeaderParser parser(response.mHeaders);
    curl_slist* headerList = BuildHeaderList(headers);
    HttpProgressRelay relay{progress, userData, true};
    SetCommonOptions(curl, url, !HasServiceHeader(headers), parser, headerList);
    SetFileTransferOptions(curl, relay);
    // No length is declared: the body goes out chunked, as it is read.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &HttpFileSource::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    // The answer's body is not wanted (and must not reach standard output).
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DiscardCallback);

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl);
    const int64_t elapsedSeconds = SecondsSince(start);

    EventLog::BeginFrame(__FILE__, __LINE__);
    AddSymbolEvent("Http URL", HttpLoggedURL(url));
    AddSymbolEvent("Http File Push", name);
    AddNumberEvent("Http Elapsed Time", elapsedSeconds);
    const bool succeeded = FinishFileTransfer(curl, code, source.mPosition, response);
    if (succeeded) {
        response.mBody = source.mDigest.Finish();
        response.mError.clear();
    }
    EventLog::EndFrame();
    curl_slist_free_all(headerList);
    ReleaseHandle(curl, true);
    return succeeded;
}
