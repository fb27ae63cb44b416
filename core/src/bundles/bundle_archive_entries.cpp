/*
 * Walks an unpacked archive and collects the paths that belong neither to a member nor to the two
 * root files, then refuses the archive if there are any. The walk stops at each member folder and
 * does not look inside it.
 */
#include "bundles/bundle_archive_entries.hpp"

#include <set>
#include <string>
#include <vector>

#include "bundles/name_listing.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/project_files.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

// Meant for one use, since `undeclared` moves the list out. The root is held by reference and must
// outlive the audit.
class EntryAudit {
public:
    EntryAudit(const fs::path& root, const BundleMembers& members) : root_(root) {
        for (const auto& member : members) {
            // For a member id `team/lint`, the member folder is `skills/team/lint` and the
            // passages are `skills/team` and `skills`.
            const fs::path folder = fs::path("skills") / member.first;
            members_.insert(folder);
            // Scoped ids nest, so every folder on the way to a member is expected too.
            for (fs::path above = folder.parent_path(); !above.empty(); above = above.parent_path()) passages_.insert(above);
        }
    }

    std::vector<std::string> undeclared() {
        visit(fs::path());
        return std::move(undeclared_);
    }

private:
    // `folder` is relative to the root, and the empty path stands for the root itself.
    void visit(const fs::path& folder) {
        bool empty = true;
        std::error_code error;
        for (fs::directory_iterator it(root_ / folder, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            empty = false;
            const fs::path relative = folder / it->path().filename();
            // The whole relative path is compared, so a `skills.lock` in a subfolder outside the
            // members is still undeclared.
            if (members_.contains(relative) || is_root_file(relative)) continue;
            if (it->is_directory(error) && !error) {
                visit(relative);
            } else {
                undeclared_.push_back(relative.generic_string());
            }
        }
        model::throw_if_failed(error);
        // An empty folder has no file to report, so it is listed itself, for example
        // `skills/old/`. The root and the passages are exempt.
        if (empty && !folder.empty() && !passages_.contains(folder)) undeclared_.push_back(folder.generic_string() + "/");
    }

    static bool is_root_file(const fs::path& relative) {
        return relative == fs::path(model::kProjectManifestFileName) || relative == fs::path(model::kLockFileName);
    }

    const fs::path& root_;
    std::set<fs::path> members_;
    std::set<fs::path> passages_;
    std::vector<std::string> undeclared_;
};

}  // namespace

void refuse_undeclared_entries(const fs::path& extraction_dir, const BundleMembers& members) {
    const std::vector<std::string> undeclared = EntryAudit(extraction_dir, members).undeclared();
    if (undeclared.empty()) return;
    throw ServiceError::validation("Bundle archive holds entries no member declares: " + capped_name_list(undeclared));
}

}  // namespace plumewise::core::bundles
