#pragma once

// The "cloudsync" web service on the HTTPS test server: a POST of Sync requests is answered, location by
// location, with the scripted Sync answer (in a bulk answer); files are served from "/files/<name>" (with
// Range resume) and uploads to the same address are recorded with their MD5. Faults change what comes next.

#include "support/HttpsTestServer.h"

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httpstest {

inline std::string Md5Text(const std::string& bytes) {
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

class CloudSyncService {
public:
    // eEndless streams the file's bytes over and over, without a length and without end (until the client
    // lets go, or kEndlessCap bytes); eTrickle sends one byte every 50 ms, kTrickleBytes in all.
    enum Fault { eNone, eStatus500, eCutShort, eWrongBytes, eEndless, eTrickle };
    static constexpr size_t kEndlessCap = size_t(64) << 20;
    static constexpr size_t kTrickleBytes = 2000;
    static constexpr const char* kItemKey = "Cs7";

    explicit CloudSyncService(HttpsTestServer& server) : mServer(server) {
        server.Server().Post("/1/cloudsync/", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mLock);
            mPosted.push_back(request.body);
            if (mFault == eStatus500) {
                response.status = 500;
                response.set_content("the store is down", "text/plain");
                return;
            }
            std::string body = "{", manifest;
            for (const auto& [name, answer] : mAnswers) {
                if (request.body.find("\"" + name + "\":") == std::string::npos) continue;
                body += std::string(body.size() > 1 ? "," : "") + "\"" + kItemKey + name + "\":" + answer;
                manifest += std::string(manifest.empty() ? "" : ",") + "{\"key\":\"" + name + "\",\"status\":\"success\"}";
            }
            body += std::string(body.size() > 1 ? "," : "") + "\"" + kItemKey + "manifest\":{\"doclist\":[" + manifest + "]}}";
            response.set_header("X-OHX-itemKey", kItemKey);
            response.set_content(body, "application/json");
        });
        server.Server().Get(R"(/files/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mLock);
            mRanges.push_back(request.get_header_value("Range"));
            const auto found = mFiles.find(request.matches[1]);
            if (found == mFiles.end()) {
                response.status = 404;
                return;
            }
            std::string bytes = found->second;
            if (mFault == eWrongBytes && !bytes.empty()) bytes[0] = char(bytes[0] ^ 1);
            if (mFault == eEndless || mFault == eTrickle) {
                const bool endless = mFault == eEndless;
                std::string block;
                while (!bytes.empty() && block.size() < 65536) block += bytes;
                response.set_chunked_content_provider(
                    "application/octet-stream", [this, block, endless](size_t offset, httplib::DataSink& sink) {
                        if (offset >= (endless ? kEndlessCap : kTrickleBytes)) {
                            sink.done();
                            return true;
                        }
                        if (!endless) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        const size_t size = endless ? block.size() : 1;
                        if (size == 0 || !sink.write(block.data(), size)) return false;
                        mStreamed += size;
                        return true;
                    });
                return;
            }
            if (mFault == eCutShort) {
                // The length of the whole file is promised, half of it is sent, then the line drops.
                const size_t half = bytes.size() / 2;
                mFault = eNone;
                response.set_content_provider(bytes.size(), "application/octet-stream",
                                              [bytes, half](size_t offset, size_t, httplib::DataSink& sink) {
                                                  if (offset >= half) return false;
                                                  sink.write(bytes.data() + offset, half - offset);
                                                  return true;
                                              });
                return;
            }
            response.set_content(bytes, "application/octet-stream");
        });
        server.Server().Put(R"(/files/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mLock);
            mUploads[request.matches[1]] = Md5Text(request.body);
            mUploadNames.push_back(request.matches[1]);
            response.set_content(Md5Text(request.body), "text/plain");
        });
    }

    // "https://127.0.0.1:<port>/files/<name>"
    std::string FileUrl(const std::string& name) const { return mServer.Url("/files/" + name); }

    void SetAnswer(const std::string& location, const std::string& answer) {
        std::lock_guard<std::mutex> lock(mLock);
        mAnswers[location] = answer;
    }
    void SetFile(const std::string& name, const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mLock);
        mFiles[name] = bytes;
    }
    void SetFault(Fault fault) {
        std::lock_guard<std::mutex> lock(mLock);
        mFault = fault;
    }
    std::vector<std::string> Posted() {
        std::lock_guard<std::mutex> lock(mLock);
        return mPosted;
    }
    std::vector<std::string> Ranges() {
        std::lock_guard<std::mutex> lock(mLock);
        return mRanges;
    }
    // Every upload's name, in order.
    std::vector<std::string> UploadNames() {
        std::lock_guard<std::mutex> lock(mLock);
        return mUploadNames;
    }
    // Bytes sent by endless and trickling answers.
    size_t Streamed() const { return mStreamed.load(); }
    // The MD5 of what was uploaded to the name; empty when nothing was.
    std::string UploadDigest(const std::string& name) {
        std::lock_guard<std::mutex> lock(mLock);
        const auto found = mUploads.find(name);
        return found == mUploads.end() ? std::string() : found->second;
    }

private:
    HttpsTestServer& mServer;
    std::mutex mLock;
    std::map<std::string, std::string> mAnswers;
    std::map<std::string, std::string> mFiles;
    std::map<std::string, std::string> mUploads;
    std::vector<std::string> mPosted;
    std::vector<std::string> mUploadNames;
    std::atomic<size_t> mStreamed{0};
    std::vector<std::string> mRanges;
    Fault mFault = eNone;
};

} // namespace httpstest
