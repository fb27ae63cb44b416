#pragma once

// Who named the origin of a fetch: a git repository with skill folders below its root is refused
// for a source the user names just now unless its folder is given, and the refusal says how to
// give one where the user added it. An entry made before keeps the single-root rule.

namespace plumewise::core::install {

/// None: a manifest or lock entry made before. Project, Global: `skill add` just now, into a
/// project or into the global skills.
enum class NewSource { None, Project, Global };

}  // namespace plumewise::core::install
