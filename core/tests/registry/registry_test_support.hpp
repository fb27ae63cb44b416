#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/core/registry/client.hpp"
#include "plumewise/testing/http_server.hpp"

namespace plumewise::core::test {

/// "sha256:" and the hexadecimal digest of `bytes`, as an index line's `cksum` holds it.
inline std::string checksum_of(std::string_view bytes) {
    foundation::crypto::Sha256 sha;
    sha.update(bytes);
    return "sha256:" + foundation::crypto::lower_hex(sha.finish());
}

/// One index line with every required key.
inline std::string index_line(const std::string& vers, const std::string& cksum, const std::string& download_url,
                              bool yanked = false) {
    return R"({"name":"tool","vers":")" + vers + R"(","deps":[],"cksum":")" + cksum +
           R"(","features":{},"yanked":)" + (yanked ? "true" : "false") + R"(,"download_url":")" + download_url +
           R"("})";
}

/// The `Authorization` each path of a server received last: "(none)" without one.
class AuthorizationLog {
public:
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        seen_[request.path] = request.has_header("Authorization") ? request.get_header_value("Authorization") : "(none)";
    }
    std::string at(const std::string& path) {
        std::lock_guard lock(mutex_);
        const auto found = seen_.find(path);
        return found == seen_.end() ? "(not requested)" : found->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> seen_;
};

/// Answers `path` with `body`, recording its Authorization.
inline void serve(testing::TestHttpServer& server, const std::string& path, std::string body,
                  AuthorizationLog* log = nullptr, int status = 200) {
    server.routes().Get(path, [body = std::move(body), log, status](const httplib::Request& request,
                                                                    httplib::Response& response) {
        if (log) log->record(request);
        response.status = status;
        response.set_content(body, "text/plain");
    });
}

/// Redirects `path` to `target` (absolute or relative), recording its Authorization.
inline void redirect(testing::TestHttpServer& server, const std::string& path, std::string target,
                     AuthorizationLog* log = nullptr, int status = 302) {
    server.routes().Get(path, [target = std::move(target), log, status](const httplib::Request& request,
                                                                        httplib::Response& response) {
        if (log) log->record(request);
        response.status = status;
        response.set_header("Location", target);
    });
}

}  // namespace plumewise::core::test
