/*
 * Installs a GET and a POST handler on a server, which run on its threads while the test scripts
 * and inspects them through the public methods; mLock guards what both sides share, except the
 * hold flag. Both handlers collect name and text pairs and end in Answer, which applies the fault
 * and builds the body. Posted documents are only recorded: GET serves what SetDocument stored. The
 * handlers capture this object, so it must outlive the server's last request.
 */
#pragma once

// The "bulkresource" web service on the HTTPS test server: GET answers a bulk answer holding the documents
// that "X-OHX-includeOnly" names (all without it), POST records the documents of the body and answers a
// manifest of statuses. A fault replaces the next answers.

#include "support/HttpsTestServer.h"
#include "support/WaitUntil.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httpstest {

class BulkResourceService {
public:
    // A fault hits GET and POST alike and stays in force until SetFault changes it.
    enum Fault { eNone, eStatus500, eCutShort, eNoManifest, eClimbingPart, eNoItemKey, eSlow };
    static constexpr const char* kItemKey = "Qz9";

    explicit BulkResourceService(HttpsTestServer& server, const std::string& path = "/1/bulkresource/") {
        server.Server().Get(path, [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mLock);
            mIncludeOnly.push_back(request.get_header_value("X-OHX-includeOnly"));
            std::vector<std::pair<std::string, std::string>> parts;
            // The added commas make whole names match: "ab,c" becomes ",ab,c,", which holds ",c,"
            // but not ",a,".
            const std::string wanted = "," + request.get_header_value("X-OHX-includeOnly") + ",";
            std::string manifest;
            for (const auto& [name, text] : mDocuments) {
                // Presence is tested apart from the value: a header sent empty gives ",,", which
                // matches no named document.
                if (request.has_header("X-OHX-includeOnly") && wanted.find("," + name + ",") == std::string::npos)
                    continue;
                parts.emplace_back(name, text);
                manifest += std::string(manifest.empty() ? "" : ",") + "{\"key\":\"" + name + "\",\"status\":\"success\"}";
            }
            // The manifest must come last, since Answer renames the last part for eNoManifest.
            parts.emplace_back("manifest", "{\"doclist\":[" + manifest + "]}");
            Answer(response, parts);
        });
        server.Server().Post(path, [this](const httplib::Request& request, httplib::Response& response) {
            {
                // This lock ends before the wait, so Posted and SetStatus work while an answer is
                // held; statuses set meanwhile still count.
                std::lock_guard<std::mutex> lock(mLock);
                mPosted.push_back(request.body);
            }
            // A held answer waits (past the post being seen) until the test lets it go.
            WaitUntil([this] { return !mbHeld.load(); });
            std::lock_guard<std::mutex> lock(mLock);
            std::string manifest;
            for (const std::string& key : TopLevelKeys(request.body)) {
                const auto status = mStatuses.find(key);
                manifest += std::string(manifest.empty() ? "" : ",") + "{\"key\":\"" + key + "\",\"status\":\"" +
                            (status == mStatuses.end() ? "success" : status->second) + "\"}";
            }
            Answer(response, {{"manifest", "{\"doclist\":[" + manifest + "]}"}});
        });
    }

    void SetDocument(const std::string& name, const std::string& text) {
        std::lock_guard<std::mutex> lock(mLock);
        mDocuments[name] = text;
    }
    void SetStatus(const std::string& key, const std::string& status) {
        std::lock_guard<std::mutex> lock(mLock);
        mStatuses[key] = status;
    }
    void SetFault(Fault fault) {
        std::lock_guard<std::mutex> lock(mLock);
        mFault = fault;
    }
    // While held, posts are recorded at once and answered only once let go.
    void Hold(bool held) { mbHeld.store(held); }
    std::vector<std::string> Posted() {
        std::lock_guard<std::mutex> lock(mLock);
        return mPosted;
    }
    std::vector<std::string> IncludeOnly() {
        std::lock_guard<std::mutex> lock(mLock);
        return mIncludeOnly;
    }

    // The member names of a JSON object, in order.
    static std::vector<std::string> TopLevelKeys(const std::string& json) {
        // For {"a":{"b":1},"c":2} the first brace expects a key and takes a; the inner brace
        // clears the expectation, so b is skipped; the comma back at depth 1 restores it for c.
        std::vector<std::string> keys;
        int depth = 0;
        bool expectKey = false;
        for (size_t i = 0; i < json.size(); ++i) {
            const char c = json[i];
            if (c == '"') {
                size_t end = i + 1;
                while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
                if (depth == 1 && expectKey) keys.push_back(json.substr(i + 1, end - i - 1));
                expectKey = false;
                // Jumping to the closing quote keeps braces and commas inside strings from
                // counting.
                i = end;
            } else if (c == '{' || c == '[') {
                ++depth;
                expectKey = depth == 1;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == ',' && depth == 1) {
                expectKey = true;
            }
        }
        return keys;
    }

private:
    // Reads mFault without locking, so the caller must hold mLock.
    void Answer(httplib::Response& response, std::vector<std::pair<std::string, std::string>> parts) {
        if (mFault == eStatus500) {
            response.status = 500;
            response.set_content("the store is down", "text/plain");
            return;
        }
        if (mFault == eSlow) std::this_thread::sleep_for(std::chrono::seconds(3));
        if (mFault == eNoManifest) parts.back().first = "receipt";
        if (mFault == eClimbingPart) parts.insert(parts.begin(), {"../x", "{\"y\":1}"});
        // Each text is inserted raw and must itself be JSON: a with 1 gives "Qz9a":1. A size of 1
        // means only the brace is there, so no comma.
        std::string body = "{";
        for (const auto& [name, text] : parts)
            body += std::string(body.size() > 1 ? "," : "") + "\"" + kItemKey + name + "\":" + text;
        body += "}";
        // Cut before set_content, so the HTTP length fits the shortened body and only the JSON is
        // broken.
        if (mFault == eCutShort) body.resize(body.size() / 2);
        if (mFault != eNoItemKey) response.set_header("X-OHX-itemKey", kItemKey);
        response.set_content(body, "application/json");
    }

    std::mutex mLock;
    // Being sorted, the map answers documents in name order, not in the order they were set.
    std::map<std::string, std::string> mDocuments;
    std::map<std::string, std::string> mStatuses;
    std::vector<std::string> mPosted;
    std::vector<std::string> mIncludeOnly;
    Fault mFault = eNone;
    // Atomic because Hold and the waiting handler use it without mLock.
    std::atomic<bool> mbHeld{false};
};

} // namespace httpstest
