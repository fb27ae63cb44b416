#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::e2e {

/// A release host on loopback HTTPS serving the files under `root()`, with a log of requests.
/// A stalled path answers only once the host stops, so a client that gives up early shows.
class ReleaseHost {
public:
    ReleaseHost() : server_(std::make_unique<testing::TestHttpServer>(certificate_)) {
        server_->routes().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            bool stalled = false;
            {
                const std::lock_guard lock(mutex_);
                log_.push_back("GET " + request.path);
                stalled = stalled_.contains(request.path);
            }
            if (stalled) server_->pause(std::chrono::minutes(5));
            const std::filesystem::path file = root_.path() / request.matches[1].str();
            if (!std::filesystem::is_regular_file(file)) {
                response.status = 404;
                return;
            }
            response.set_content(testing::read_file(file), "application/octet-stream");
        });
        server_->start();
        origin_ = server_->origin();
    }

    const std::filesystem::path& root() const { return root_.path(); }
    std::string base_url() const { return origin_; }
    std::filesystem::path cert_file() const { return certificate_.cert_file(); }
    std::vector<std::string> log() {
        const std::lock_guard lock(mutex_);
        return log_;
    }
    /// How many requests asked for `path`.
    std::size_t requests_for(const std::string& path) {
        const std::vector<std::string> entries = log();
        return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), "GET " + path));
    }
    void stall(const std::string& path) {
        const std::lock_guard lock(mutex_);
        stalled_.insert(path);
    }
    /// Nothing answers at the host's address from now on.
    void stop() { server_.reset(); }

private:
    testing::ScratchDir root_;
    testing::TestCertificate certificate_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::set<std::string> stalled_;
    std::string origin_;
    std::unique_ptr<testing::TestHttpServer> server_;  // last: it stops before what its handler uses goes
};

}  // namespace plumewise::e2e
