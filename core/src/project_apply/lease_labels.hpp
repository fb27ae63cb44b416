#pragma once

// What each change of this folder names itself in the writer lease's messages.

#include <string_view>

namespace plumewise::core::project_apply {

inline constexpr std::string_view kGlobalAddLease = "global add";
inline constexpr std::string_view kGlobalInstallLease = "install global skills";
inline constexpr std::string_view kGlobalRemovalLease = "remove global skills";
inline constexpr std::string_view kGlobalUpdateLease = "global update";
inline constexpr std::string_view kProjectRemovalLease = "remove skills";

}  // namespace plumewise::core::project_apply
