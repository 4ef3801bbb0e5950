#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

// The request method of an in-memory request.
enum HttpMethod : int32_t {
    eHttpMethodNone = 0,
    eHttpMethodGet = 1,
    eHttpMethodPost = 2,
    eHttpMethodPut = 3,
};

class ResourceConcreteLocation;

// Told of a file transfer's progress (bytes done, bytes in all; 0 while unknown); true aborts the transfer.
using HttpProgressFn = bool (*)(void* userData, int64_t done, int64_t total);

// What a request fills; owned by the caller.
struct HttpResponse {
    String mBody;
    // Empty unless the request failed.
    String mError;
    // The HTTP status of the last answer; -1 when no answer came (transport failure or refusal).
    int32_t mResponseCode = -1;
    // The answer's headers, names as received. Only the final answer's headers are kept.
    Map<String, String> mHeaders;
};

// Reads an answer's header lines into a map. Every status line starts the map afresh, so the headers of a
// redirect's answer never mix into the final one's.
class HttpHeaderParser {
public:
    explicit HttpHeaderParser(Map<String, String>& headers) : mHeaders(headers) {}

    void AddLine(const char* text, std::size_t size);
    const String& GetStatusLine() const { return mStatusLine; }

private:
    Map<String, String>& mHeaders;
    String mStatusLine;
    String mName;
};

// The address as the event log records it: without user info, query and fragment, so no credential or
// request parameter lands in a log.
String HttpLoggedURL(const String& url);

// The engine's one HTTP client over libcurl. Only HTTPS is spoken, with the peer and its host name always
// verified and TLS 1.2 at least; redirects are followed to HTTPS addresses only, at most kMaxRedirects.
// Requests carrying the service headers ("X-OHX-...") follow no redirect at all, so an identity is never
// handed to another host. Trust comes from the system's store, or from the PEM file set with
// SetCertificateAuthorityFile.
//
// Thread-safe: requests run on the calling thread, several at once; handles are pooled under a lock held only
// while a handle is taken or given back. While the HTTP service shuts down every transfer aborts at its
// next progress report.
class Http_Curl {
public:
    static constexpr long kMaxRedirects = 5;
    // Downloads and uploads give up when slower than this many bytes a second for kLowSpeedSeconds.
    static constexpr long kLowSpeedBytes = 5;
    static constexpr long kLowSpeedSeconds = 10;
    // A file transfer gives up when its connection (TLS handshake included) takes longer than this.
    static constexpr long kFileConnectSeconds = 5;
    // An answer kept in memory larger than this fails ("FetchString Answer Too Large").
    static constexpr std::size_t kMaxAnswerBytes = 64u << 20;

    // Makes the client when none exists.
    static void Create();
    // Ends the client; no request may be running.
    static void Destroy();
    // The client, or null before Create and after Destroy.
    static Http_Curl* Get();

    // The PEM file of the authorities trusted instead of the system's store; empty for the system's store.
    static void SetCertificateAuthorityFile(const String& path);
    static String GetCertificateAuthorityFile();
    // The connection limit of file transfers, kFileConnectSeconds unless set; tests against a server inside
    // their own process raise it, so that a machine busy enough to stall a handshake fails no test.
    static void SetFileConnectSeconds(long seconds);
    static long GetFileConnectSeconds();

    // A request kept in memory. GET, POST or PUT (any other method is a GET, which sends no body); a time-out
    // of 0 means none. True only for a 2xx answer with a body; otherwise the response's error says why.
    bool Request(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                 Map<String, String>& headers, HttpResponse& response);

    // A GET whose body goes into the named resource of the location; the body of the response becomes the
    // MD5 of the whole file (left empty without digest: a caller that hashes the file itself saves a pass).
    // A file already at expectedSize is answered at once (no transfer); a shorter one is resumed from its end
    // (a server that ignores the range starts it over), a longer one fetched again. expectedSize 0 always
    // fetches the whole file. An answer that is not the file (a status outside 2xx, a part other than the one
    // asked for) fails before its first byte is written: the file stays as it was.
    bool GetToFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name,
                   int64_t expectedSize, Map<String, String>& headers, HttpResponse& response, HttpProgressFn progress,
                   void* userData, bool digest = true);
    // A chunked PUT of the named resource of the location; the body of the response becomes the MD5 of the
    // bytes sent. size is only checked against 0.
    bool PushFile(const String& url, const Ptr<ResourceConcreteLocation>& location, const String& name, int64_t size,
                  Map<String, String>& headers, HttpResponse& response, HttpProgressFn progress, void* userData);

    // The pooled easy handles: an idle one is reset and reused unless forceNew.
    void* AcquireHandle(bool forceNew);
    // Gives a handle back; destroy ends it. An unknown handle is ignored.
    void ReleaseHandle(void* handle, bool destroy);
    int32_t GetHandleCount();

private:
    Http_Curl();
    ~Http_Curl();

    std::mutex mLock;
    // Every live easy handle: true while a request uses it, false while idle.
    Map<void*, bool> mHandles;
};
