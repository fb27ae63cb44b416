/*
 * Builds throwaway git repositories and can serve them over the git protocol from a local daemon.
 * Each repository is a bare one paired with a work tree: commits and tags are made in the work
 * tree and pushed to the bare one, where rev() resolves names. git runs with an environment
 * assembled from scratch, so the user's own configuration has no say. The daemon serves the root
 * folder that holds the bare repositories.
 */
#include "plumewise/testing/git_repos.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "plumewise/testing/reserved_port.hpp"

namespace plumewise::testing {

namespace fs = std::filesystem;

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}


bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Throws on a non-zero exit, so callers need not check results. The given environment replaces the
// test's own rather than adding to it.
std::string run_git(const std::vector<std::string>& args, const fs::path& where, const Environment& environment) {
    std::vector<std::string> argv{"git", "-C", where.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult result = run_program(ProgramRun{.argv = argv, .env = environment});
    if (result.exit_code != 0) throw std::runtime_error("git " + args.front() + " failed: " + result.err);
    return trimmed(result.out);
}

}  // namespace

GitRepo::GitRepo(std::string name, fs::path bare, fs::path work, const Environment& environment)
    : name_(std::move(name)), bare_(std::move(bare)), work_(std::move(work)), environment_(environment) {
    fs::create_directories(bare_);
    fs::create_directories(work_);
    git({"init", "--quiet", "--bare", "--initial-branch=main"}, bare_);
    git({"init", "--quiet", "--initial-branch=main"}, work_);
    git({"remote", "add", "origin", bare_.string()}, work_);
}

std::string GitRepo::git(const std::vector<std::string>& args, const fs::path& where) const {
    return run_git(args, where, environment_);
}

void GitRepo::publish() {
    // Forced, so rewritten branches and moved tags get through. Branches deleted in the work tree
    // stay in the bare repository, as nothing is pruned.
    git({"push", "--quiet", "--force", "origin", "refs/heads/*:refs/heads/*", "refs/tags/*:refs/tags/*"}, work_);
}

// Files not named stay as they are, and --all also takes in other changes in the work tree. An
// empty map is fine: commit_link() passes one and has its new link picked up that way.
std::string GitRepo::commit(const std::map<std::string, std::string>& files, const std::string& message) {
    for (const auto& [path, content] : files) {
        const fs::path target = work_ / path;
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << content;
    }
    git({"add", "--all"}, work_);
    git({"commit", "--quiet", "--allow-empty", "--message", message}, work_);
    publish();
    return git({"rev-parse", "HEAD"}, work_);
}

std::string GitRepo::commit_link(const std::string& path, const fs::path& target) {
    const fs::path link = work_ / path;
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    return commit({}, "link " + path);
}

// The new branch starts at the current commit and reaches the bare repository with the next commit
// or tag.
void GitRepo::branch(const std::string& name) { git({"switch", "--quiet", "--create", name}, work_); }

void GitRepo::switch_to(const std::string& branch) { git({"switch", "--quiet", branch}, work_); }

void GitRepo::tag(const std::string& name) {
    git({"tag", name}, work_);
    publish();
}

std::string GitRepo::annotated_tag(const std::string& name, const std::string& message) {
    git({"tag", "--annotate", "--message", message, name}, work_);
    publish();
    // Gives the id of the tag object itself, not of the commit it points to.
    return git({"rev-parse", "refs/tags/" + name}, work_);
}

std::string GitRepo::rev(const std::string& ref) const { return git({"rev-parse", "--verify", "--quiet", ref}, bare_); }

void GitRepo::set_exported(bool exported) {
    // Without --export-all, git daemon serves just the repositories that hold this file.
    const fs::path marker = bare_ / "git-daemon-export-ok";
    if (exported) {
        std::ofstream{marker};
    } else {
        fs::remove(marker);
    }
}

GitRepos::GitRepos() : root_(dir_.path() / "repos") {
    fs::create_directories(root_);
    fs::create_directories(dir_.path() / "home");
    for (const char* name : {"PATH", "LANG", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) environment_[name] = value;
    }
    environment_["HOME"] = (dir_.path() / "home").string();
    environment_["GIT_CONFIG_NOSYSTEM"] = "1";
    environment_["GIT_CONFIG_GLOBAL"] = "/dev/null";
    // Name, email and date feed into the commit id, so equal content, message and history give
    // equal ids in each run.
    for (const char* role : {"AUTHOR", "COMMITTER"}) {
        environment_["GIT_" + std::string(role) + "_NAME"] = "Test Author";
        environment_["GIT_" + std::string(role) + "_EMAIL"] = "author@example.invalid";
        environment_["GIT_" + std::string(role) + "_DATE"] = "2024-01-02T03:04:05Z";
    }
}

GitRepo& GitRepos::create(const std::string& name) {
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    repos_.push_back(std::make_unique<GitRepo>(name, root_ / (name + ".git"), dir_.path() / "work" / name, environment_));
    return *repos_.back();
}

GitDaemon::GitDaemon(const GitRepos& repos, Exports exports) {
    // The port may be taken between finding it and the daemon's bind: then try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = reserved_port();
        std::vector<std::string> argv{"git", "daemon", "--reuseaddr", "--listen=127.0.0.1", "--port=" + std::to_string(port_),
                                      "--base-path=" + repos.root().string()};
        if (exports == Exports::All) argv.push_back("--export-all");
        argv.push_back(repos.root().string());
        daemon_ = std::make_unique<BackgroundProgram>(argv, repos.environment(), log_dir_.path() / "daemon.log");
        // Waits about 5 seconds at most, 500 steps of 10 ms, and stops early when the daemon has
        // exited, as it does on a taken port; the next attempt then asks for a port again.
        for (int waited = 0; waited < 500 && daemon_->running(); ++waited) {
            if (accepts_connections(port_)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
    }
    throw std::runtime_error("git daemon did not start: " + read_file(log_dir_.path() / "daemon.log"));
}

std::string GitDaemon::url(const std::string& repo_name) const {
    return "git://127.0.0.1:" + std::to_string(port_) + "/" + repo_name + ".git";
}

}  // namespace plumewise::testing
