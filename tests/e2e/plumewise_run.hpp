#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::e2e {

/// The plumewise program under test.
inline std::string plumewise_binary() { return testing::built_program("plumewise").string(); }

/// Runs the built plumewise with `args` in `home`'s environment, from `cwd` (the home when empty).
inline testing::ProgramResult run_plumewise(const testing::ScratchHome& home, std::vector<std::string> args,
                                            const std::filesystem::path& cwd = {}) {
    args.insert(args.begin(), plumewise_binary());
    return testing::run_program({.argv = std::move(args),
                                 .env = home.environment(),
                                 .cwd = cwd.empty() ? home.home() : cwd});
}

/// A loopback port that was free a moment ago, for a server the test starts.
inline int free_port() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

}  // namespace plumewise::e2e
