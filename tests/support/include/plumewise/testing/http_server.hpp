#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

/// A self-signed certificate for 127.0.0.1 and localhost with its key, made by the openssl
/// program in a scratch folder. A client trusts it by taking `cert_file()` as its CA file.
class TestCertificate {
public:
    TestCertificate();

    std::filesystem::path cert_file() const { return dir_.path() / "cert.pem"; }
    std::filesystem::path key_file() const { return dir_.path() / "key.pem"; }

private:
    ScratchDir dir_;
};

/// An HTTP server on 127.0.0.1 at a free port, or an HTTPS one with a TestCertificate, that
/// answers the routes a test scripts into `routes()` (cpp-httplib handlers, set before
/// `start()`). Handlers run on the server's threads. It stops when the object goes away.
class TestHttpServer {
public:
    TestHttpServer();
    explicit TestHttpServer(const TestCertificate& certificate);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    httplib::Server& routes() { return *server_; }
    /// Serves the routes from now on.
    void start();

    int port() const { return port_; }
    /// "http://127.0.0.1:{port}" (or https).
    std::string origin() const;
    /// The origin followed by `path`, which starts with "/".
    std::string url(std::string_view path) const { return origin() + std::string(path); }

    /// For handlers that stall: waits `duration`, or less when the server is stopping; true
    /// when the whole duration passed.
    bool pause(std::chrono::milliseconds duration);

private:
    void bind();

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> loop_ended_{false};
    std::mutex mutex_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
};

}  // namespace plumewise::testing
