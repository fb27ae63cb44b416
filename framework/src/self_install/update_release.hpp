#pragma once

// The release side of `self update`: finding the release on its host, and bringing it into the
// staging folder checked and probed.

#include <chrono>
#include <filesystem>
#include <string>

#include "plumewise/framework/self_install/install_context.hpp"
#include "plumewise/framework/self_install/release_client.hpp"
#include "plumewise/framework/self_install/release_lookup.hpp"
#include "plumewise/framework/self_install/release_source.hpp"
#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework::self_install {

/// A file of a release as text. Throws SelfInstallError Verify (Read).
std::string read_release_file(const std::filesystem::path& path);

struct FoundRelease {
    ReleaseInfo info;
    std::string target;  ///< the target triple whose asset was found
};

/// The client of one update run: the source's token, 30 s to connect and 600 s per request.
/// Throws SelfInstallError Release.
ReleaseClient update_release_client(const SelfInstallContext& context, const ReleaseSource& source);

/// The selected release of `source`, with a musl asset where a glibc one is missing. Throws
/// SelfInstallError Release, with the private-repository hint where GitHub may hide it.
FoundRelease find_update_release(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                 const ReleaseClient& client, const ReleaseSource& source,
                                 const ReleaseSelection& selection);

/// Downloads the checksums (and signature) and the archive of `release` into `staging`, checks
/// them, extracts the executable and probes it. Returns the executable's path. Throws
/// SelfInstallError Release, Verify or UnusableRelease.
std::filesystem::path fetch_verified_release(const SelfInstallContext& context, const SelfInstallSettings& settings,
                                             const ReleaseClient& client, const ReleaseInfo& release,
                                             const std::filesystem::path& staging,
                                             std::chrono::milliseconds probe_limit);

}  // namespace plumewise::framework::self_install
