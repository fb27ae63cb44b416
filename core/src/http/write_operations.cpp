/*
 * Holds the fixed table of write operations, each an id paired with a list of words, and hands it
 * out as a read-only span. Where the list is not empty, the id is its words joined by hyphens, as
 * in "cli-self-install" for cli, self, install. The last two entries have an empty list, so code
 * that walks the words must cope with none.
 */
#include "plumewise/core/http/write_operations.hpp"

namespace plumewise::core::http {

std::span<const WriteOperation> write_operations() {
    // The span does not own its elements. A static table, built on the first call and const
    // afterwards, keeps the returned spans valid after the function returns; a plain local would
    // leave them dangling.
    static const std::vector<WriteOperation> table = {
        {"project-init", {"project", "init"}},
        {"project-install", {"project", "install"}},
        {"project-repin", {"project", "repin"}},
        {"skill-update", {"skill", "update"}},
        {"skill-add", {"skill", "add"}},
        {"skill-remove", {"skill", "remove"}},
        {"index-rebuild", {"index", "rebuild"}},
        {"repo-add", {"repo", "add"}},
        {"repo-remove", {"repo", "remove"}},
        {"repo-update", {"repo", "update"}},
        {"repo-refresh", {"repo", "refresh"}},
        {"managed-enroll", {"managed", "enroll"}},
        {"managed-apply", {"managed", "apply"}},
        {"managed-unenroll", {"managed", "unenroll"}},
        {"cache-clean", {"cache", "clean"}},
        {"bundle-build", {"bundle", "build"}},
        {"bundle-add", {"bundle", "add"}},
        {"bundle-update", {"bundle", "update"}},
        {"bundle-remove", {"bundle", "remove"}},
        {"bundle-override", {"bundle", "override"}},
        {"marketplace-create", {"marketplace", "create"}},
        {"mcp-install", {"mcp", "install"}},
        {"eval-run", {"eval", "run"}},
        {"eval-judge", {"eval", "judge"}},
        {"eval-scorecard", {"eval", "scorecard"}},
        {"optimization-run", {"optimization", "run"}},
        {"optimization-resume", {"optimization", "resume"}},
        {"optimization-export", {"optimization", "export"}},
        {"cli-self-install", {"cli", "self", "install"}},
        {"cli-self-update", {"cli", "self", "update"}},
        {"cli-self-rollback", {"cli", "self", "rollback"}},
        {"cli-self-uninstall", {"cli", "self", "uninstall"}},
        {"manifest-update", {}},
        {"manifest-remove", {}},
    };
    return table;
}

}  // namespace plumewise::core::http
