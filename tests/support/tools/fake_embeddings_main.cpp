// The fake embeddings endpoint as a program, for tests that run plumewise as a separate process:
//
//   fake_embeddings [--mode exact|hashed] [--keyword WORD]... [--log FILE] [--ready-fd N]
//
// It serves until SIGTERM or SIGINT, appends each request to FILE as a JSON line, and announces
// its base URL ("http://127.0.0.1:{port}/v1") on standard output, or on descriptor N when given.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/testing/fake_embeddings.hpp"

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "fake_embeddings: " << problem << "\n";
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    using plumewise::testing::EmbeddingMode;
    EmbeddingMode mode = EmbeddingMode::Exact;
    std::vector<std::string> keywords;
    std::string log_file;
    int ready_fd = STDOUT_FILENO;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) usage("missing value after " + std::string(option));
        const std::string value = argv[++i];
        if (option == "--mode" && (value == "exact" || value == "hashed")) {
            mode = value == "exact" ? EmbeddingMode::Exact : EmbeddingMode::Hashed;
        } else if (option == "--keyword") {
            keywords.push_back(value);
        } else if (option == "--log") {
            log_file = value;
        } else if (option == "--ready-fd") {
            ready_fd = std::atoi(value.c_str());
        } else {
            usage("unknown option " + std::string(option) + " " + value);
        }
    }

    // Blocked before the server's threads start, so that only sigwait below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    plumewise::testing::FakeEmbeddings fake(mode, keywords);
    if (!log_file.empty()) fake.record_to(log_file);
    const std::string announcement = fake.base_url() + "\n";
    if (::write(ready_fd, announcement.data(), announcement.size()) != static_cast<ssize_t>(announcement.size())) {
        usage("cannot announce the base URL");
    }
    if (ready_fd != STDOUT_FILENO) ::close(ready_fd);

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
