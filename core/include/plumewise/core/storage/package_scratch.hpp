#pragma once

// The scratch folders the package commands make in the system's temporary folder (fetches,
// clones, unpacked bundles). Each carries its owner's process (create_owned_temp_folder), so that
// the next command can remove what a killed one left without touching a running one's.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace plumewise::core::storage {

inline constexpr std::string_view kFetchScratchPrefix = "plumewise-fetch-";
inline constexpr std::string_view kCloneScratchPrefix = "plumewise-clone-";
inline constexpr std::string_view kBundleScratchPrefix = "plumewise-bundle-";

/// A new owner-named folder with `prefix`, removed when the program ends or is interrupted
/// (SIGINT, SIGTERM) while still there. The first one of a process first removes the package
/// commands' folders of owners that are gone and, when there were any, says so on standard
/// error. On failure returns an empty path with `error` set.
std::filesystem::path create_package_scratch(std::string_view prefix, std::error_code& error);

/// Removes the package commands' folders of owners that are gone, saying so on standard error
/// when there were any, and returns how many went.
std::size_t remove_leftover_package_scratch();

}  // namespace plumewise::core::storage
