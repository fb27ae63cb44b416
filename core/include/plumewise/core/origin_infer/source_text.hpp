#pragma once

// Reading what a user typed as the source of a skill: a skill identifier, a URL, or a path.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plumewise::core::origin_infer {

/// One or two segments of letters, digits, "-" and "_" joined by "/", optionally followed by "@"
/// and a version of letters, digits, ".", "-" and "_". A text with a backslash or a colon (a
/// Windows path, a URL) never is one.
bool looks_like_skill_id(std::string_view text);

/// The id before the first "@" and the version text after it, if any.
std::pair<std::string, std::optional<std::string>> split_skill_reference(std::string_view text);

/// What a URL with the scheme git, http or https points at.
enum class RemoteUrlKind { ZipArchive, GitRepository };

/// ZipArchive when the URL's path, in lower case, ends with ".zip" (the query does not count);
/// GitRepository for any other such URL; none for other schemes and texts that are no URL.
std::optional<RemoteUrlKind> remote_url_kind(std::string_view text);

/// Where a skill's folder is named instead of in a URL: a project's manifest entry, or, for the
/// global skills, which keep no manifest, the folder of a checkout.
enum class FolderAdvice { ManifestEntry, GlobalCheckout };

/// Throws ServiceError (validation) when a git URL carries a query parameter other than `branch`
/// or a fragment: git would be handed, or the install would drop, what the user meant as a
/// folder or a ref. The message names the part and says how to give a folder.
void refuse_unread_git_url_parts(std::string_view url, FolderAdvice advice = FolderAdvice::ManifestEntry);

/// "The global skills keep no manifest …, for example:\n  {clone} && plumewise skill add
/// <folder>/{skill_folder} --global": `clone` checks the repository out into <folder>.
std::string global_checkout_advice(std::string_view clone, std::string_view skill_folder);

/// Whether the text is an scp-like ssh address, `user@host:path`.
bool looks_like_scp_address(std::string_view text);

/// The `ssh://user@host/path` form of an scp-like address.
std::string ssh_url_of_scp_address(std::string_view address);

/// The refusal of an ssh address (scp-like or `ssh://`) that names no existing path, read as a
/// local path as every such text is, with the form that adds it from git; none for other texts.
std::optional<std::string> ssh_address_read_as_path(std::string_view source);

/// Throws ServiceError (validation) when a ZIP URL carries a user name or password, before
/// anything is fetched or written.
void refuse_zip_url_userinfo(std::string_view url);

/// Whether anything (a file, a folder, a link) stands at `text` taken as a path.
bool path_entry_exists(std::string_view text);

}  // namespace plumewise::core::origin_infer
