// analysis cluster: the indexed skills grouped by their embeddings, each group with its members'
// distances to its centre and its representative.

#include <fmt/format.h>

#include <algorithm>

#include "commands/analysis/declarations.hpp"
#include "commands/analysis/input.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/listing/listing_orders.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/analysis/clustering.hpp"
#include "plumewise/core/analysis/skill_values.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::analysis {

namespace {

using core::analysis::SkillCluster;

// Counted in characters, not bytes. It is a minimum: a longer id is printed whole and pushes its
// distance to the right.
constexpr std::size_t kMemberIdWidth = 30;

// A cluster with its zero-based place in the full sorted order, taken before small clusters are
// dropped. The JSON form prints this number; the text form counts the shown clusters from 1
// instead.
struct NumberedCluster {
    std::size_t cluster_id = 0;
    SkillCluster cluster;
};

// Every point must have the dimension of the first: clustering a longer one would need
// components its cluster's sum does not have.
void check_embeddings(const IndexRows& rows) {
    // Needs at least one row, since front() is read first. Looking at the first embedding is
    // enough here: an empty one further down differs in length from it and is caught by the next
    // check.
    if (rows.front().embedding.empty()) {
        throw json_boundary::CliError::validation("Skills have empty embeddings. Run 'plumewise index rebuild' to rebuild the index.");
    }
    if (!core::analysis::embeddings_share_length(rows)) {
        throw json_boundary::CliError::validation(
            "Skills have embeddings of different lengths. Run 'plumewise index rebuild --force' to rebuild the index.");
    }
}

// Ordered by size and representative and numbered in that order; the numbers stay when the
// clusters below `min_size` are dropped.
std::vector<NumberedCluster> shown_clusters(std::vector<SkillCluster> clusters, std::uint64_t min_size) {
    listing::sort_listing(
        clusters,
        [](const SkillCluster& cluster) { return listing::ClusterKey{cluster.members.size(), cluster.representative}; },
        listing::cluster_before);
    std::vector<NumberedCluster> shown;
    for (std::size_t position = 0; position < clusters.size(); ++position) {
        // A cluster of exactly min_size members stays, and a min_size of 0 or 1 drops none that
        // has a member. Skipping does not shift the position, so later clusters keep their
        // numbers.
        if (clusters[position].members.size() < min_size) continue;
        shown.push_back({.cluster_id = position, .cluster = std::move(clusters[position])});
    }
    return shown;
}

void print_json(const std::vector<NumberedCluster>& shown, const IndexRows& rows) {
    nlohmann::ordered_json clusters = nlohmann::ordered_json::array();
    for (const NumberedCluster& numbered : shown) {
        nlohmann::ordered_json members = nlohmann::ordered_json::array();
        for (const core::analysis::ClusterMember& member : numbered.cluster.members) {
            // member.row is an index into the rows that were clustered, so the caller must pass
            // the same vector in the same order; reordering it after clustering would attach
            // distances to the wrong skills.
            const core::index::IndexedSkillRow& row = rows[member.row];
            members.push_back({{"skill_id", row.id},
                               {"name", core::analysis::skill_display_name(row.frontmatter)},
                               {"distance_to_centroid", core::analysis::float_json_number(member.distance_to_centroid)}});
        }
        clusters.push_back({{"cluster_id", numbered.cluster_id},
                            {"representative", numbered.cluster.representative},
                            {"size", numbered.cluster.members.size()},
                            {"members", std::move(members)}});
    }
    print_json_document(clusters);
}

std::string member_line(const std::string& id, float distance) {
    // An id of 12 characters gets 18 spaces and one of 34 gets none, with one more space always
    // before the distance. The comparison keeps the unsigned subtraction from wrapping for long
    // ids.
    const std::size_t characters = foundation::text::count_characters(id);
    const std::string padding(characters < kMemberIdWidth ? kMemberIdWidth - characters : 0, ' ');
    return fmt::format("    {}{} {:.2f}", id, padding, distance);
}

// Requires a non-empty list, because the results of both searches are dereferenced; print_clusters
// returns early otherwise. The skills count covers all rows, including those in clusters that are
// not shown.
void print_summary(const std::vector<NumberedCluster>& shown, std::size_t skills, std::size_t k) {
    const auto size_of = [](const NumberedCluster& numbered) { return numbered.cluster.members.size(); };
    const auto by_size = [&](const NumberedCluster& a, const NumberedCluster& b) { return size_of(a) < size_of(b); };
    // Both give the first cluster of the greatest or least size.
    const NumberedCluster& largest = *std::max_element(shown.begin(), shown.end(), by_size);
    const NumberedCluster& smallest = *std::min_element(shown.begin(), shown.end(), by_size);
    output::print_line(fmt::format("Summary: {} clusters  largest: {} skills ({})  smallest: {} skills ({})", shown.size(),
                                   size_of(largest), largest.cluster.representative, size_of(smallest),
                                   smallest.cluster.representative));
    const float even_share = static_cast<float>(skills) / static_cast<float>(k);
    // The hint needs a cluster of more than twice the even share: with 20 skills and k 4 the share
    // is 5, so 11 members bring it up and 10 do not. When k equals the number of skills, no larger
    // k is possible and it stays away.
    if (k < skills && static_cast<float>(size_of(largest)) > 2.0F * even_share) {
        output::print_line(fmt::format("Hint: Re-run with -k {} to split larger clusters further.", size_of(largest)));
    }
}

void print_clusters(const std::vector<NumberedCluster>& shown, const IndexRows& rows, std::size_t k) {
    if (shown.empty()) {
        output::print_line("\nNo clusters to display (all clusters are below the --min-size threshold).");
        return;
    }
    output::print_line("");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const SkillCluster& cluster = shown[i].cluster;
        output::print_line(fmt::format("Cluster {} \u2014 {} ({} skills)", i + 1, cluster.representative, cluster.members.size()));
        output::print_line("  Members:");
        for (const core::analysis::ClusterMember& member : cluster.members) {
            output::print_line(member_line(rows[member.row].id, member.distance_to_centroid));
        }
        output::print_line("");
    }
    print_summary(shown, rows.size(), k);
}

}  // namespace

void analyze_cluster_command(const AnalysisClusterOptions& options) {
    std::optional<AnalysisInput> input = begin_analysis(*options.context, options.scope, options.format, options.json);
    // Without input the command ends here normally, with no clustering and no error thrown.
    if (!input) return;
    IndexRows& rows = input->rows;
    const std::size_t skills = rows.size();
    // Zero is treated as one group, and more groups than skills are cut to one per skill: a
    // request for 8 with 5 skills gives k 5. JSON mode makes the same cut without the warning.
    std::uint64_t requested = options.num_clusters == 0 ? 1 : options.num_clusters;
    if (skills < requested) {
        if (!input->json) {
            output::print_remark_line(fmt::format("Warning: only {} skills available, reducing k to {}", skills, skills));
        }
        requested = skills;
    }
    const auto k = static_cast<std::size_t>(requested);
    if (!input->json) output::print_line(fmt::format("Clustering {} skills into {} groups...", skills, k));

    // Must come before clustering, whose members refer to rows by position. Sorting by id makes
    // the input order independent of how the index returned the rows; equal ids keep their
    // incoming order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    check_embeddings(rows);
    const std::vector<NumberedCluster> shown = shown_clusters(core::analysis::build_clusters(rows, k), options.min_size);
    if (input->json) {
        print_json(shown, rows);
    } else {
        print_clusters(shown, rows, k);
    }
}

}  // namespace plumewise::cli::analysis
