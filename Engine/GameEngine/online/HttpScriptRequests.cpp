/*
 * Carries script HTTP requests to pool threads and brings their answers back. An asynchronous
 * request is a heap object that Queue hands to Run, which performs it, reports and deletes it. A
 * blocking one is a reference-counted handler: Start queues Work, Work raises an atomic flag, and
 * Update turns that into the done flag before PushResults reads the response. Each successful
 * BeginRequest is paired with one EndRequest, on the refusal path or at the end of the job.
 */
#include "GameEngine/online/HttpScriptRequests.h"

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/JSONDocument.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/online/HttpClient.h"
#include "GameEngine/online/NetworkService.h"
#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/script/LuaCallback.h"

extern "C" {
#include <lua.h>
}

namespace {

constexpr int32_t kIoPool = 2;
constexpr int32_t kHttpPool = 3;

void QueueCallback(const String& name, const String& body) {
    if (name.empty()) return;
    auto* callback = new QueuedScriptCallback(name);
    callback->AddArgument(&body, TypeDescriptionOf<String>());
    QueueLuaCallback(callback);
}

} // namespace

// Strings and headers are held by value, but userData is a bare pointer that must stay valid until
// the completion has run.
HttpAsyncRequest::HttpAsyncRequest(const String& url, const String& callbackName, CompletionFn completion,
                                   void* userData, HttpMethod method, const String& body, int32_t timeoutSeconds,
                                   const Map<String, String>& headers)
    : mUrl(url), mCallbackName(callbackName), mpCompletion(completion), mpUserData(userData), mMethod(method),
      mBody(body), mTimeoutSeconds(timeoutSeconds), mHeaders(headers) {}

bool HttpAsyncRequest::Queue(HttpAsyncRequest* request) {
    ThreadPool* pool = ThreadPool::Get(kHttpPool);
    // The pool is tested first, so without one nothing is counted in and nothing needs counting
    // out.
    bool counted = pool != nullptr && HttpClient::BeginRequest();
    // Once queued, the request may already be deleted by its worker, so it must not be touched
    // after this succeeds.
    if (counted && pool->QueueWorkItem(&HttpAsyncRequest::Run, request)) return true;
    if (counted) HttpClient::EndRequest();
    // A refused request still ends once: its completion owns what its caller handed over, and its script
    // hears the empty text of a failure.
    request->mResponse.mResponseCode = -1;
    request->mResponse.mError = "The request was refused";
    if (request->mpCompletion != nullptr) request->mpCompletion(*request, request->mpUserData);
    QueueCallback(request->mCallbackName, String());
    delete request;
    return false;
}

void HttpAsyncRequest::Run(void* data) {
    HttpAsyncRequest* request = static_cast<HttpAsyncRequest*>(data);
    HttpRequest(request->mUrl, request->mMethod, request->mBody, request->mTimeoutSeconds, request->mHeaders,
                request->mResponse);
    if (request->mpCompletion != nullptr) request->mpCompletion(*request, request->mpUserData);
    // A failed request hands over the empty text.
    QueueCallback(request->mCallbackName, request->mResponse.mError.empty() ? request->mResponse.mBody : String());
    delete request;
    // Counted out last: a shutdown that sees zero finds the callback queued and the request gone.
    HttpClient::EndRequest();
}

HttpGetSleepHandler::HttpGetSleepHandler(const String& url, HttpMethod method, const String& body,
                                         int32_t timeoutSeconds, const Map<String, String>& headers)
    : mUrl(url), mMethod(method), mBody(body), mTimeoutSeconds(timeoutSeconds), mHeaders(headers) {}

void HttpGetSleepHandler::Start() {
    ThreadPool* pool = ThreadPool::Get(kIoPool);
    if (pool == nullptr || !HttpClient::BeginRequest()) {
        // Refused: the thread wakes with nil, -1 and the empty text at its next update.
        mbFinished.store(true);
        mbDone = true;
        return;
    }
    // The job keeps the handler alive while it works, whatever the script thread does meanwhile.
    auto* holder = new Ptr<HttpGetSleepHandler>(this);
    if (!pool->QueueWorkItem(&HttpGetSleepHandler::Work, holder)) {
        // Work will not run, so the reference and the count it would have given back are given
        // back here.
        delete holder;
        HttpClient::EndRequest();
        mbFinished.store(true);
        mbDone = true;
    }
}

void HttpGetSleepHandler::Work(void* data) {
    auto* holder = static_cast<Ptr<HttpGetSleepHandler>*>(data);
    HttpGetSleepHandler& handler = **holder;
    HttpRequest(handler.mUrl, handler.mMethod, handler.mBody, handler.mTimeoutSeconds, handler.mHeaders,
                handler.mResponse);
    // Finished before it counts out: whoever sees no request in flight also sees the answer.
    handler.mbFinished.store(true);
    HttpClient::EndRequest();
    // This may drop the last reference, so the handler must not be used afterwards.
    delete holder;
}

void HttpGetSleepHandler::Update() {
    // Seeing the flag raised also makes the response written by Work visible to this thread,
    // without a lock.
    if (mbFinished.load()) mbDone = true;
}

void HttpGetSleepHandler::PushResults(lua_State* L) {
    // The body alone decides: text gives one result, an empty body gives three, whatever the
    // status.
    if (!mResponse.mBody.empty()) {
        lua_pushlstring(L, mResponse.mBody.data(), mResponse.mBody.size());
        return;
    }
    lua_pushnil(L);
    lua_pushinteger(L, mResponse.mResponseCode);
    lua_pushlstring(L, mResponse.mError.data(), mResponse.mError.size());
}

String Base64Encode(const void* bytes, size_t size) {
    String text(JSONBase64EncodedLength(size), '\0');
    if (size != 0) JSONBase64Encode(bytes, static_cast<uint32_t>(size), text.data());
    return text;
}

// The first pass has no buffer and only checks and measures, so bad text leaves bytes unchanged.
// The text must not lie inside bytes, which is overwritten before the second pass reads it.
bool Base64Decode(const char* text, size_t size, String& bytes) {
    size_t length = 0;
    if (!JSONBase64Decode(text, size, nullptr, 0, length)) return false;
    bytes.assign(length, '\0');
    return length == 0 || JSONBase64Decode(text, size, bytes.data(), length, length);
}
