/*
 * Holds the expected command listing as one compile-time text, in the format that render_command
 * and render_arg produce. Each block opens with the command's path and whether it is exposed as a
 * tool, then gives summary, syntax, category and order, an optional description, the examples and
 * last the arguments. Optional argument details such as a short letter, default, limit or conflict
 * stand between the cardinality and the bar before the help text, and are left out when not
 * declared. Spacing, punctuation and order are part of the format, so an edit to a declaration and
 * an edit to its block belong together.
 */
#pragma once

// The declarations of the skill, project, bundle, repo, cache and managed commands, one block per
// command in path order, as declarations_golden_test renders them.

#include <string_view>

namespace plumewise::cli::testing {

// Everything up to the closing )golden" is literal text, so quotes and brackets need no escapes,
// and a comment written inside would become data. The text starts right after the opening bracket,
// with no blank first line, and ends with a newline, as each rendered block does. Blocks follow
// the path, not the help order: bundle/add with order 20 precedes bundle/build with order 10. A
// dash marks an unset value, as in "order: -" for the managed commands. A conflict appears only on
// the argument that declares it: in repo/add, branch shows conflicts=tag while tag shows none.
inline constexpr std::string_view kDeclarationsGolden = R"golden(bundle/add (tool)
  summary: Add and install a bundle artifact
  syntax: bundle add <ARTIFACT> [OPTIONS]
  category: skills-projects, order: 20
  example: plumewise bundle add ./team.plumewise.zip
  example: plumewise bundle add https://example.com/bundles/team.plumewise.zip --dry-run
  arg artifact: positional string required | Local bundle ZIP or HTTPS artifact URL
  arg reindex: flag bool optional | Trigger reindex after adding the bundle
  arg no-reindex: flag bool optional | Skip reindex after adding the bundle
  arg offline: flag bool optional | Use a local artifact without provider or index access
  arg dry-run: flag bool optional | Validate and preview without changing project state
  arg json: flag bool optional | Emit one machine-readable lifecycle result
bundle/build (tool)
  summary: Build a bundle from skill-project.toml metadata and dependencies
  syntax: bundle build [--output DIRECTORY]
  category: skills-projects, order: 10
  description:
Build a self-contained ZIP from every skill in [dependencies], plus their installed dependency closure. Bundle identity comes from [metadata].

Add this to skill-project.toml before building:

[metadata]
id = "payments-team"
version = "1.2.0"

[dependencies]
code-review = "1.0.0"
  end of description
  example: plumewise bundle build
  example: plumewise bundle build --output dist
  arg output: option string optional | Directory for <bundle-id>-<version>.zip (default: project root)
bundle/list (tool)
  summary: List installed bundles
  syntax: bundle list [OPTIONS]
  category: skills-projects, order: 30
  example: plumewise bundle list
  example: plumewise bundle list --json
  arg format: option enum:table,json,grid,xml optional | Output format: table, json, grid, xml (default: table)
  arg json: flag bool optional | Shorthand for --format json
bundle/override (tool)
  summary: Declare a permitted personal bundle-member override
  syntax: bundle override <SKILL_ID> (--from DIRECTORY | --reset)
  category: skills-projects, order: 60
  arg skill-id: positional string required | Bundle member to override
  arg from: option string optional | Directory containing the personal SKILL.md
  arg reset: flag bool optional | Restore the packaged member and clear its personal override
  arg reindex: flag bool optional | Trigger reindex after changing the override
  arg no-reindex: flag bool optional | Skip reindex after changing the override
  arg dry-run: flag bool optional | Validate and preview without changing managed state
  arg json: flag bool optional | Emit one machine-readable lifecycle result
bundle/remove (tool)
  summary: Remove an installed bundle and its ownership
  syntax: bundle remove <BUNDLE_ID> [OPTIONS]
  category: skills-projects, order: 50
  example: plumewise bundle remove payments-team
  example: plumewise bundle remove payments-team --dry-run --json
  arg bundle-id: positional string required | Installed bundle identity to remove
  arg force: flag bool optional short=f | Remove without confirmation
  arg reindex: flag bool optional | Trigger reindex after removal
  arg no-reindex: flag bool optional | Skip reindex after removal
  arg dry-run: flag bool optional | Validate and preview without changing managed state
  arg json: flag bool optional | Emit one machine-readable lifecycle result
bundle/update (tool)
  summary: Replace an installed bundle release
  syntax: bundle update <BUNDLE_ID> --from <ARTIFACT> [OPTIONS]
  category: skills-projects, order: 40
  example: plumewise bundle update payments-team --from ./payments-team-2.0.0.zip
  example: plumewise bundle update payments-team --from ./payments-team-2.0.0.zip --dry-run
  arg bundle-id: positional string required | Installed bundle identity to update
  arg from: option string required | Replacement bundle ZIP artifact or HTTPS URL
  arg check: flag bool optional | Check for changes without applying them
  arg dry-run: flag bool optional | Validate and preview without changing managed state
  arg json: flag bool optional | Emit one machine-readable lifecycle result
  arg reindex: flag bool optional | Trigger reindex after update
  arg no-reindex: flag bool optional | Skip reindex after update
  arg offline: flag bool optional | Use a local artifact without provider or index access
cache/clean (tool)
  summary: Remove cached skill content and print bytes reclaimed
  syntax: cache clean [--source <git|registry|local|zip>]
  category: cache, order: 20
  example: plumewise cache clean
  example: plumewise cache clean --source git
  arg source: option enum:git,registry,local,zip optional | Limit cleaning to one source kind: git, registry, local, or zip (default: all)
  arg json: flag bool optional | Print the result as JSON
cache/info (tool)
  summary: Show the skill content cache location, entry counts, and disk usage
  syntax: cache info [OPTIONS]
  category: cache, order: 10
  example: plumewise cache info
  example: plumewise cache info --json
  arg format: option string optional | Output format: table or json (default: table)
  arg json: flag bool optional | Shorthand for --format json
managed/apply (tool)
  summary: Apply the managed state to this user's agents
  syntax: managed apply [--json] [--hook <id>] [--timer]
  category: managed, order: -
  example: plumewise managed apply
  example: plumewise managed apply --json
  arg json: flag bool optional | Output in JSON format
  arg hook: option string optional conflicts=json,timer | Run as the session-start hook with this id: start an apply in the background, print a notice only when the user must act, and always succeed
  arg timer: flag bool optional | Wait up to 10 minutes at random before applying, as the timer does
managed/enroll (tool)
  summary: Enroll this user with the configured managed source and apply its state
  syntax: managed enroll [--json]
  category: managed, order: -
  example: plumewise managed enroll
  arg json: flag bool optional | Output in JSON format
managed/hooks (tool)
  summary: Show this user's session-start hooks and timer, or the administrator-level ones
  syntax: managed hooks [--system] [--json]
  category: managed, order: -
  example: plumewise managed hooks
  example: plumewise managed hooks --system
  arg json: flag bool optional | Output in JSON format
  arg system: flag bool optional | Print the administrator-level hook entry for each supported agent and a machine-wide timer; nothing is written
managed/status (tool)
  summary: Show the managed source, state, targets, collisions and quarantine
  syntax: managed status [--report] [--json]
  category: managed, order: -
  example: plumewise managed status
  example: plumewise managed status --report
  example: plumewise managed status --json --report
  arg json: flag bool optional | Output in JSON format
  arg report: flag bool optional | Include everything the last apply did and the report body; with --json, print only the report body
managed/unenroll (tool)
  summary: Remove managed skills, records and settings for this user, keeping the quarantine
  syntax: managed unenroll [--json]
  category: managed, order: -
  example: plumewise managed unenroll
  arg json: flag bool optional | Output in JSON format
project/init (tool)
  summary: Initialize skill-project.toml in current skill directory
  syntax: project init [OPTIONS]
  category: project, order: 10
  example: plumewise project init
  example: plumewise project init --yes --description "My skill"
  arg yes: flag bool optional | Skip interactive prompts and use defaults
  arg force: flag bool optional | Force reinitialization even if skill-project.toml exists
  arg set-version: option string optional | Set version directly
  arg description: option string optional | Set skill description
  arg author: option string optional | Set skill author
  arg download-url: option string optional | Set download URL
project/install (tool)
  summary: Apply manifest: install skills from skill-project.toml [dependencies]
  syntax: project install [OPTIONS]
  category: packages, order: 20
  example: plumewise project install
  example: plumewise project install --lock
  example: plumewise project install --without dev
  arg without: option string repeated | Exclude skills from these groups (like poetry --without dev)
  arg only: option string repeated | Only install skills from these groups
  arg lock: flag bool optional | Install from skills.lock (exact versions) instead of resolving from skill-project.toml
  arg depth: option int optional | Maximum transitive dependency depth (overrides config file setting)
  arg offline: flag bool optional | Use verified cached and local inputs without network access
  arg dry-run: flag bool optional | Validate and show the install plan without changing state
  arg json: flag bool optional | Output one machine-readable JSON result
  arg reindex: flag bool optional | Trigger reindex after install (overrides config)
  arg no-reindex: flag bool optional | Skip reindex after install
project/repin (tool)
  summary: Rewrite legacy content digests from the installed content
  syntax: project repin [OPTIONS]
  category: packages, order: 25
  example: plumewise project repin
  example: plumewise project repin --check
  example: plumewise --global project repin
  arg check: flag bool optional | Change nothing; exit non-zero when any legacy digest remains
  arg json: flag bool optional | Output one machine-readable JSON result
repo/add (tool)
  summary: Add a new repository
  syntax: repo add <NAME> <URL-OR-PATH> [OPTIONS]
  category: repositories, order: 10
  example: plumewise repo add my-repo https://git.example.com/team/skills.git --repo-type git-marketplace
  example: plumewise repo add local-skills ./skills --repo-type local
  example: plumewise repo add private https://registry.example.com/index.json --repo-type http-registry --auth-type bearer --auth-env REGISTRY_TOKEN
  example: plumewise repo add private https://registry.example.com/index.json --repo-type http-registry --user --auth-type command --credential-command my-login --credential-arg token
  arg name: positional string required | Repository name
  arg url-or-path: positional string required | URL for git-marketplace or http-registry, or path for local
  arg repo-type: option string required | Repository type: git-marketplace, http-registry, zip-url, or local
  arg priority: option int optional min=0 max=4294967295 | Priority (lower number = higher priority, default: 0)
  arg branch: option string optional conflicts=tag | Branch for git-marketplace
  arg tag: option string optional | Tag for git-marketplace
  arg auth-type: option string optional | Authentication type for http-registry: pat, bearer, or command
  arg auth-env: option string optional | Environment variable holding the token (pat and bearer)
  arg credential-command: option string optional | Program that prints a token (--auth-type command; needs --user)
  arg credential-arg: option string repeated | Argument for the credential command; repeat for each one (write --credential-arg=-x for one that starts with a dash)
  arg user: flag bool optional | Save to your user repositories.toml, not skill-project.toml
  arg auth-key-path: option string optional | No longer supported; use an SSH remote with an SSH agent instead
  arg auth-username: option string optional | No longer supported; use --auth-type pat --auth-env <VAR>
repo/info (tool)
  summary: Show repository details
  syntax: repo info <NAME> [OPTIONS]
  category: repositories, order: 30
  example: plumewise repo info my-repo
  arg name: positional string required | Repository name
  arg format: option string optional | Output format: table, json, grid, xml (default: table)
  arg json: flag bool optional | Output in JSON format
repo/list (tool)
  summary: List all configured repositories
  syntax: repo list [OPTIONS]
  category: repositories, order: 20
  example: plumewise repo list
  example: plumewise repo list --json
  arg format: option string optional | Output format: table, json, grid, xml (default: table)
  arg json: flag bool optional | Output in JSON format
repo/refresh (tool)
  summary: Refresh repository cache
  syntax: repo refresh [NAME]
  category: repositories, order: 70
  example: plumewise repo refresh
  example: plumewise repo refresh my-repo
  arg name: positional string optional | Repository name to refresh (if not specified, refreshes all)
repo/remove (tool)
  summary: Remove a repository
  syntax: repo remove <NAME> [--user]
  category: repositories, order: 50
  example: plumewise repo remove my-repo
  example: plumewise repo remove private --user
  arg name: positional string required | Repository name to remove
  arg user: flag bool optional | Remove from your user repositories.toml
repo/show (tool)
  summary: Show skill details from catalog
  syntax: repo show <SKILL-ID> [OPTIONS]
  category: repositories, order: 90
  example: plumewise repo show pptx
  example: plumewise repo show pptx --repository my-repo
  arg skill-id: positional string required | Skill ID
  arg repository: option string optional | Repository name (defaults to default repository if not specified)
repo/skills (tool)
  summary: List skills in repository catalog
  syntax: repo skills [REPOSITORY] [OPTIONS]
  category: repositories, order: 80
  example: plumewise repo skills
  example: plumewise repo skills my-repo --all-versions
  example: plumewise repo skills --repository my-repo --all-versions
  arg repo: positional string optional conflicts=repository | Repository name to list skills from (positional shorthand for --repository)
  arg repository: option string optional | Repository name to list skills from
  arg scope: option string optional | Filter by scope (organization name)
  arg all-versions: flag bool optional | Show all versions for each skill
  arg include-pre-release: flag bool optional | Include pre-release versions
  arg format: option string optional | Output format: table, json, grid, xml (default: table)
  arg json: flag bool optional | Shorthand for --format json
repo/test (tool)
  summary: Test repository connectivity
  syntax: repo test <NAME>
  category: repositories, order: 60
  example: plumewise repo test my-repo
  arg name: positional string required | Repository name to test
repo/update (tool)
  summary: Update repository metadata
  syntax: repo update <NAME> [OPTIONS]
  category: repositories, order: 40
  example: plumewise repo update my-repo --branch main --priority 1
  arg name: positional string required | Repository name to update
  arg branch: option string optional | New branch (for git-marketplace)
  arg priority: option int optional min=0 max=4294967295 | New priority
repo/versions (tool)
  summary: List available versions for a skill
  syntax: repo versions <SKILL-ID> [OPTIONS]
  category: repositories, order: 100
  example: plumewise repo versions pptx
  arg skill-id: positional string required | Skill ID
  arg repository: option string optional | Repository name (defaults to default repository if not specified)
skill/add (tool)
  summary: Add a skill (from local path, zip, git URL, or registry ID)
  syntax: skill add <SOURCE> [OPTIONS]
  category: skills-projects, order: 10
  example: plumewise skill add pptx
  example: plumewise skill add ./my-skill --editable
  example: plumewise skill add https://github.com/example/skills.git --branch main
  arg source: positional string required | Source: path to zip file, folder, git URL, or skill ID (e.g., pptx@1.2.3)
  arg source-type: option enum:registry,github,git,local optional | Override source type (registry, github/git, local)
  arg repository: option string optional | Use this configured repository for a skill ID reference
  arg branch: option string optional | Git branch to checkout (only for git URLs)
  arg tag: option string optional | Git tag to checkout (only for git URLs)
  arg force: flag bool optional short=f | Force registration even if skill already exists
  arg editable: flag bool optional short=e | Install skill in editable mode (for local development)
  arg group: option string optional | Add skill to a specific group
  arg recursive: flag bool optional short=r | Add all skills found under the directory (only for local folders)
  arg reindex: flag bool optional | Trigger reindex after adding (overrides config)
  arg no-reindex: flag bool optional | Skip reindex after adding
  arg offline: flag bool optional | Use verified local sources and cached artifacts only
  arg dry-run: flag bool optional | Validate and preview without changing managed state
  arg json: flag bool optional | Emit one machine-readable lifecycle result
skill/list (tool)
  summary: List locally installed skills
  syntax: skill list [OPTIONS]
  category: skills-projects, order: 40
  example: plumewise skill list
  example: plumewise skill list --details --format json
  arg format: option enum:table,json,grid,xml optional | Output format: table, json, grid, xml (default: table)
  arg json: flag bool optional | Shorthand for --format json
  arg details: flag bool optional | Show detailed information
  arg check: flag bool optional | Return nonzero when selected managed state needs reconciliation
  arg only: option string repeated | List and check only roots in these groups
  arg without: option string repeated | Exclude roots in these groups from the list and check
skill/read (tool)
  summary: Read full SKILL.md content for a skill
  syntax: skill read <SKILL_ID> [OPTIONS]
  category: discovery, order: 50
  example: plumewise skill read pptx
  example: plumewise skill read pptx --meta --json
  arg skill-id: positional string required | Installed skill ID (for example 'pptx' or 'scope/pptx')
  arg meta: flag bool optional | Show metadata instead of full content
  arg tree: flag bool optional | Show dependency tree
  arg format: option enum:table,json,grid,xml optional | Output format for --meta mode: table, json, grid, xml (default: table)
  arg json: flag bool optional | Shorthand for --format json in --meta mode
  arg locked: flag bool optional | Read from skills.lock (--meta mode only)
skill/remove (tool)
  summary: Remove installed skills and their managed ownership
  syntax: skill remove <SKILL_ID>... [OPTIONS]
  category: skills-projects, order: 20
  example: plumewise skill remove pptx
  example: plumewise skill remove pptx docx --force
  arg skill-ids: positional string repeated | Skill IDs to remove
  arg force: flag bool optional short=f | Force removal without confirmation
  arg reindex: flag bool optional | Trigger reindex after removal (overrides config)
  arg no-reindex: flag bool optional | Skip reindex after removal
  arg dry-run: flag bool optional | Validate and preview without changing managed state
  arg json: flag bool optional | Emit one machine-readable lifecycle result
skill/search (tool)
  summary: Search skills by query (defaults to remote catalogs)
  syntax: skill search <QUERY> [OPTIONS]
  category: discovery, order: 60
  example: plumewise skill search "pdf generation" --local
  example: plumewise skill search "presentation builder" --remote --limit 5
  arg query: positional string required | Search query string
  arg local: flag bool optional | Search local/installed skills only
  arg remote: flag bool optional | Search remote skill catalogs (default; use --local for installed skills)
  arg repository: option string optional | Limit remote search to specific repository
  arg limit: option int optional short=l default=10 min=1 | Maximum number of results
  arg format: option string optional short=f | Output format: table, json, grid, xml
  arg json: flag bool optional | Shorthand for --format json
  arg embedding: option string optional | Use embedding search (requires --local): true, false, or auto
  arg paths: flag bool optional | Output resolved file paths instead of search results (--local only)
  arg content: option string optional | Content to include in JSON output: none, preview, full (--local --paths only)
skill/update (tool)
  summary: Update skills to latest versions
  syntax: skill update [SKILL_ID] [OPTIONS]
  category: skills-projects, order: 30
  example: plumewise skill update
  example: plumewise skill update pptx
  example: plumewise skill update --check
  arg skill-id: positional string optional | Skill ID to update (if not specified, updates all)
  arg check: flag bool optional | Check for updates without installing (cannot be combined with --dry-run)
  arg dry-run: flag bool optional | Validate and preview without changing managed state (cannot be combined with --check)
  arg to-version: option string optional | Update one repository-origin skill to an exact version; requires SKILL_ID
  arg source: option string optional | Deprecated alias of --repository
  arg repository: option string optional | Use this configured repository for one repository-origin skill; requires SKILL_ID
  arg strategy: option string optional | Update strategy for one repository-origin skill: latest, patch, minor, major; requires SKILL_ID
  arg reindex: flag bool optional | Trigger reindex after update (overrides config)
  arg no-reindex: flag bool optional | Skip reindex after update
  arg offline: flag bool optional | Use verified local sources and cached artifacts only
  arg json: flag bool optional | Emit one machine-readable lifecycle result
)golden";

}  // namespace plumewise::cli::testing
