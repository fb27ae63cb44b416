#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/release_archives.hpp"
#include "plumewise_run.hpp"
#include "release_host.hpp"

namespace plumewise::e2e {

inline constexpr const char* kAsset = "plumewise-x86_64-unknown-linux-gnu.tar.gz";

// Whether two files hold the same bytes, compared a block at a time: the program is a sanitizer
// build of some hundred megabytes, too large to hold twice in memory for every test.
inline bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) return false;
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::vector<char> left(1 << 20);
    std::vector<char> right(1 << 20);
    while (first && second) {
        first.read(left.data(), static_cast<std::streamsize>(left.size()));
        second.read(right.data(), static_cast<std::streamsize>(right.size()));
        if (first.gcount() != second.gcount()) return false;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(first.gcount())) != 0) return false;
    }
    return true;
}

// The product (or another build of it) installed with `self install` into a scratch bin dir, its
// update source pointed at the loopback host.
class InstalledProductTest : public ::testing::Test {
protected:
    explicit InstalledProductTest(const std::filesystem::path& program = plumewise_binary()) {
        std::filesystem::create_directories(download().parent_path());
        std::filesystem::copy_file(program, download());
        env_ = home_.environment();
        env_["PATH"] = "/usr/bin:/bin";
        env_["CI"] = "1";
        env_["PLUMEWISE_INSTALL_ALLOW_SUDO"] = "1";
        env_["PLUMEWISE_NO_UPDATE_CHECK"] = "1";
        env_["SSL_CERT_FILE"] = host_.cert_file().string();
        env_["PLUMEWISE_INSTALLER_BASE_URL"] = host_.base_url();
        env_.erase("XDG_BIN_HOME");
        const auto installed = run(download(), {"cli", "self", "install"});
        if (installed.exit_code != 0) throw std::runtime_error("install failed: " + installed.err);
        version_ = lines_of(run(binary(), {"--version"}).out).at(0).substr(10);
        std::filesystem::copy_file(binary(), original());
        original_receipt_ = testing::read_file(receipt());
    }

    testing::ProgramResult run(const std::filesystem::path& program, std::vector<std::string> args) const {
        args.insert(args.begin(), program.string());
        // An update copies, hashes and unpacks the whole sanitizer build, which a loaded machine
        // can take over the usual minute for.
        return testing::run_program(
            {.argv = std::move(args), .env = env_, .cwd = home_.home(), .time_limit = std::chrono::minutes(4)});
    }
    testing::ProgramResult update(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"cli", "self", "update"});
        return run(binary(), std::move(args));
    }

    /// The copy the install was made from.
    std::filesystem::path download() const { return home_.home() / "download/plumewise"; }
    /// The installed binary as the install left it.
    std::filesystem::path original() const { return home_.home() / "download/plumewise.installed"; }
    std::filesystem::path bin() const { return home_.home() / ".local/bin"; }
    std::filesystem::path binary() const { return bin() / "plumewise"; }
    std::filesystem::path prev() const { return bin() / "plumewise.prev"; }
    std::filesystem::path receipt() const { return home_.data_home() / "plumewise/install-receipt.json"; }
    nlohmann::json receipt_json() const { return nlohmann::json::parse(testing::read_file(receipt())); }

    // `folder` made a release: the archive of `binary_text` (a copy of `program` when empty)
    // and its SHA256SUMS.
    std::filesystem::path make_release(const std::filesystem::path& folder, const std::string& binary_text = {},
                          const std::filesystem::path& program = plumewise_binary()) const {
        const std::filesystem::path pack = folder / "pack";
        std::filesystem::create_directories(pack);
        if (binary_text.empty()) {
            std::filesystem::copy_file(program, pack / "plumewise");
        } else {
            std::ofstream(pack / "plumewise") << binary_text;
            std::filesystem::permissions(pack / "plumewise", std::filesystem::perms(0755));
        }
        testing::tar_czf(folder / kAsset, pack, {"plumewise"});
        std::filesystem::remove_all(pack);
        testing::write_sha256sums(folder, {kAsset});
        return folder / kAsset;
    }
    // A release on the host under both "<version>" and "v<version>".
    void publish(const std::string& version, const std::string& binary_text = {}) const {
        make_release(host_.root() / ("v" + version), binary_text);
        std::filesystem::copy(host_.root() / ("v" + version), host_.root() / version);
    }
    void announce(const std::string& version) const {
        std::ofstream(host_.root() / "latest.json") << nlohmann::json{{"version", version}}.dump();
    }
    std::string stand_in(const std::string& version) const {
        return testing::version_script("plumewise " + version);
    }

    std::vector<std::string> bin_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(bin())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void set_channel(const std::string& channel) const {
        nlohmann::json edited = receipt_json();
        edited["channel"] = channel;
        std::ofstream(receipt()) << edited.dump(2);
    }
    // Back to the state after the install, for the next case of a table.
    void restore() {
        std::filesystem::remove(prev());
        std::filesystem::copy_file(original(), binary(), std::filesystem::copy_options::overwrite_existing);
        std::ofstream(receipt()) << original_receipt_;
    }
    void expect_untouched() const {
        EXPECT_TRUE(same_bytes(binary(), original())) << "the installed binary changed";
        EXPECT_EQ(testing::read_file(receipt()), original_receipt_);
    }

    testing::ScratchHome home_;
    ReleaseHost host_;
    testing::Environment env_;
    std::string version_;
    std::string original_receipt_;
};

}  // namespace plumewise::e2e
