#include "plumewise/testing/http_server.hpp"

#include <stdexcept>

#include "plumewise/testing/program_run.hpp"

namespace plumewise::testing {

TestCertificate::TestCertificate() {
    const ProgramResult made = run_program(ProgramRun{
        .argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", key_file().string(), "-out", cert_file().string(), "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}});
    if (made.exit_code != 0) throw std::runtime_error("openssl could not make a test certificate: " + made.err);
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") { bind(); }

TestHttpServer::TestHttpServer(const TestCertificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.cert_file().c_str(), certificate.key_file().c_str())),
      scheme_("https") {
    if (!server_->is_valid()) throw std::runtime_error("the HTTPS test server rejected its certificate");
    bind();
}

void TestHttpServer::bind() {
    // No SO_REUSEPORT: a port handed out to this server is its alone.
    server_->set_socket_options([](socket_t) {});
    // An idle kept-alive connection would hold up the stop.
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("the test server found no free port on 127.0.0.1");
}

void TestHttpServer::start() {
    // Bound and listening already: connections wait in the backlog until the loop takes them.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        loop_ended_ = true;
    });
    // stop() does nothing to a loop that has not begun, which would then never end.
    while (!server_->is_running() && !loop_ended_) std::this_thread::sleep_for(std::chrono::milliseconds{1});
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    if (!thread_.joinable()) start();  // only a running server closes its socket on stop
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::origin() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

bool TestHttpServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !stopping_changed_.wait_for(lock, duration, [this] { return stopping_; });
}

}  // namespace plumewise::testing
