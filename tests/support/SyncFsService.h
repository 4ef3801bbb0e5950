#pragma once

// The "syncfs" web service on the HTTPS test server: "/1/syncfs/<name>.json" answers the published manifest
// with a quoted ETag (304 when If-None-Match names it), and "/objects/<digest>" serves the files (with Range
// resume). Faults apply to one object: a 500, a body cut short once, wrong bytes, or a reply held until released.

#include "support/CloudSyncService.h"
#include "support/HttpsTestServer.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httpstest {

class SyncFsService {
public:
    // eEndless streams the object over and over without a length (up to kEndlessCap bytes);
    // eWrongThenEndless answers wrong bytes once, then streams so.
    enum Fault { eNone, eStatus500, eCutShort, eWrongBytes, eHeld, eEndless, eWrongThenEndless };
    static constexpr size_t kEndlessCap = size_t(64) << 20;

    explicit SyncFsService(HttpsTestServer& server) : mServer(server) {
        server.Server().Get(R"(/1/syncfs/([^/]+)\.json)", [this](const httplib::Request& request,
                                                                 httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mLock);
            mConditions.push_back(request.get_header_value("If-None-Match"));
            const auto found = mManifests.find(request.matches[1]);
            if (found == mManifests.end()) {
                response.status = 404;
                return;
            }
            const std::string tag = "\"" + Md5Text(found->second).substr(0, 12) + "\"";
            response.set_header("ETag", tag);
            if (request.get_header_value("If-None-Match") == tag) {
                response.status = 304;
                return;
            }
            const auto fault = mManifestFaults.find(request.matches[1]);
            if (fault != mManifestFaults.end()) {
                // A trickle: the published text, then blanks a byte at a time until let go or cut off. An
                // oversized one: the text padded with blanks past the cap, sent at full speed.
                const bool trickle = fault->second == eTrickle;
                const std::string text = found->second.substr(0, found->second.size() - 1);
                const size_t length = trickle ? text.size() + (size_t(1) << 30) : size_t(fault->second);
                response.set_content_provider(
                    length, "application/json", [this, text, length, trickle](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset < text.size()) return sink.write(text.data() + offset, text.size() - offset);
                        if (trickle) {
                            if (mReleased) return false;
                            ++mTrickled;
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            return sink.write(" ", 1);
                        }
                        static const std::string blanks(65536, ' ');
                        const size_t left = length - offset;
                        if (left == 1) return sink.write("}", 1);
                        return sink.write(blanks.data(), std::min(blanks.size(), left - 1));
                    });
                return;
            }
            response.set_content(found->second, "application/json");
        });
        server.Server().Get(R"(/objects/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string bytes;
            Fault fault = eNone;
            {
                std::lock_guard<std::mutex> lock(mLock);
                const std::string name = request.matches[1];
                ++mFetches[name];
                const auto found = mObjects.find(name);
                if (found == mObjects.end()) {
                    response.status = 404;
                    return;
                }
                bytes = found->second;
                const auto faulty = mFaults.find(name);
                if (faulty != mFaults.end()) fault = faulty->second;
                if (fault == eCutShort) mFaults.erase(faulty);
                if (fault == eWrongThenEndless) faulty->second = eEndless;
            }
            if (fault == eEndless) {
                std::string block;
                while (!bytes.empty() && block.size() < 65536) block += bytes;
                response.set_chunked_content_provider(
                    "application/octet-stream", [this, block](size_t offset, httplib::DataSink& sink) {
                        if (offset >= kEndlessCap) {
                            sink.done();
                            return true;
                        }
                        if (block.empty() || !sink.write(block.data(), block.size())) return false;
                        mStreamed += block.size();
                        return true;
                    });
                return;
            }
            if (fault == eWrongThenEndless) fault = eWrongBytes;
            if (fault == eStatus500) {
                response.status = 500;
                return;
            }
            if (fault == eWrongBytes && !bytes.empty()) bytes[0] = char(bytes[0] ^ 1);
            if (fault == eCutShort || fault == eHeld) {
                // The whole length is promised; a cut reply drops the line halfway, a held one waits to be let go
                // (or for the client to give up) after its first half.
                const size_t half = bytes.size() / 2;
                const bool held = fault == eHeld;
                response.set_content_provider(bytes.size(), "application/octet-stream",
                                              [this, bytes, half, held](size_t offset, size_t, httplib::DataSink& sink) {
                                                  if (offset < half) return sink.write(bytes.data() + offset, half - offset);
                                                  if (!held) return false;
                                                  mHeldReached = true;
                                                  if (!mReleased) {
                                                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                      return sink.is_writable();
                                                  }
                                                  return sink.write(bytes.data() + offset, bytes.size() - offset);
                                              });
                return;
            }
            response.set_content(bytes, "application/octet-stream");
        });
    }
    // Taking the lock orders what the server's threads wrote under it before the members go.
    ~SyncFsService() {
        mReleased = true;
        std::lock_guard<std::mutex> lock(mLock);
    }

    // Publishes the object under its digest and answers the manifest entry that names it.
    std::string Entry(const std::string& name, const std::string& bytes) {
        const std::string md5 = Md5Text(bytes);
        {
            std::lock_guard<std::mutex> lock(mLock);
            mObjects[md5] = bytes;
        }
        return "{\"name\":\"" + name + "\",\"url\":\"" + mServer.Url("/objects/" + md5) + "\",\"md5\":\"" + md5 +
               "\",\"content-length\":" + std::to_string(bytes.size()) + "}";
    }
    // Publishes {"objects":[entries]} as the manifest of the name.
    void Publish(const std::string& name, const std::vector<std::string>& entries) {
        std::string list;
        for (const std::string& entry : entries) list += (list.empty() ? "" : ",") + entry;
        PublishText(name, "{\"fsk\":\"" + name + "\",\"objects\":[" + list + "]}");
    }
    void PublishText(const std::string& name, const std::string& text) {
        std::lock_guard<std::mutex> lock(mLock);
        mManifests[name] = text;
    }
    void SetFault(const std::string& bytes, Fault fault) {
        std::lock_guard<std::mutex> lock(mLock);
        mFaults[Md5Text(bytes)] = fault;
    }
    // Bytes sent by endless answers.
    size_t Streamed() const { return mStreamed.load(); }
    int Fetches(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mLock);
        return mFetches[Md5Text(bytes)];
    }
    // The If-None-Match of every manifest request, in order ("" for none).
    std::vector<std::string> Conditions() {
        std::lock_guard<std::mutex> lock(mLock);
        return mConditions;
    }
    // The manifest of the name trickles in (eTrickle), or is padded to that many bytes (any other value).
    static constexpr size_t eTrickle = 0;
    void SetManifestFault(const std::string& name, size_t fault) {
        std::lock_guard<std::mutex> lock(mLock);
        mManifestFaults[name] = fault;
    }
    // The blanks a trickling manifest has sent.
    int Trickled() const { return mTrickled; }
    bool HeldReached() const { return mHeldReached; }
    void Release() { mReleased = true; }

private:
    HttpsTestServer& mServer;
    std::mutex mLock;
    std::map<std::string, std::string> mManifests;
    std::map<std::string, std::string> mObjects;
    std::map<std::string, Fault> mFaults;
    std::map<std::string, int> mFetches;
    std::map<std::string, size_t> mManifestFaults;
    std::atomic<int> mTrickled{0};
    std::atomic<size_t> mStreamed{0};
    std::vector<std::string> mConditions;
    std::atomic<bool> mHeldReached{false};
    std::atomic<bool> mReleased{false};
};

} // namespace httpstest
