#pragma once

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/online/Http_Curl.h"
#include "GameEngine/script/ScriptSleepHandler.h"

#include <atomic>
#include <cstdint>

// The requests scripts make: a blocking one keeps its script thread asleep until the answer is in; an
// asynchronous one answers through a named Lua function run later on the main thread. Both count as
// requests in flight, so the HTTP service's shutdown waits for them; both run on pool threads and touch Lua
// only on the main thread.

// One request and its answer, run once on a pool thread.
class HttpAsyncRequest {
public:
    // Called on the worker after the transfer; the request is destroyed right after it returns.
    using CompletionFn = void (*)(HttpAsyncRequest& request, void* userData);

    HttpAsyncRequest(const String& url, const String& callbackName, CompletionFn completion, void* userData,
                     HttpMethod method, const String& body, int32_t timeoutSeconds,
                     const Map<String, String>& headers);

    // Queues the request on the "HTTP" pool, which owns it from then on; false when it cannot be queued or
    // the service takes no requests: the completion has then run once with a failed response and the
    // request is deleted.
    static bool Queue(HttpAsyncRequest* request);
    // Performs the request, tells the completion function and the Lua callback, and deletes the request.
    static void Run(void* request);

    const HttpResponse& GetResponse() const { return mResponse; }

private:
    String mUrl;
    String mCallbackName;
    CompletionFn mpCompletion;
    void* mpUserData;
    HttpMethod mMethod;
    String mBody;
    int32_t mTimeoutSeconds;
    Map<String, String> mHeaders;
    HttpResponse mResponse;
};

// The handler a blocking request's script thread sleeps on. Its results: the body, or nil, the status and
// the error text.
class HttpGetSleepHandler final : public ScriptSleepHandler {
public:
    HttpGetSleepHandler(const String& url, HttpMethod method, const String& body, int32_t timeoutSeconds,
                        const Map<String, String>& headers);

    // Counts the request in and queues it on the "IO" pool; a refused request ends at once with status -1.
    void Start();
    void Update() override;
    void PushResults(lua_State* L) override;

    const HttpResponse& GetResponse() const { return mResponse; }

private:
    static void Work(void* holder);

    String mUrl;
    HttpMethod mMethod;
    String mBody;
    int32_t mTimeoutSeconds;
    Map<String, String> mHeaders;
    HttpResponse mResponse;
    std::atomic<bool> mbFinished{false};
};

// RFC 4648 text of the bytes.
String Base64Encode(const void* bytes, size_t size);
// The bytes of Base64 text; false for text that is not Base64 (no bytes are guessed).
bool Base64Decode(const char* text, size_t size, String& bytes);
