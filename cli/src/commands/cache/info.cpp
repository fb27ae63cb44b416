/*
 * Reports where the content cache lies and how many entries and bytes each source kind holds. The
 * command settles the output format first, then collects one set of figures, which either printer
 * turns into text. The collector and both printers walk the kinds by the same index, so a figure
 * is matched to its kind by position alone.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/cache/declarations.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/format_size.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/cache/content_cache.hpp"

namespace plumewise::cli::cache {

namespace {

using core::cache::ContentSourceStats;

/// The cache root and each kind's entries, in the fixed kind order.
struct CacheStats {
    std::filesystem::path root;
    // Sized from kCacheKinds, so a kind added there gets a slot, and slot i belongs to
    // kCacheKinds[i].
    std::array<ContentSourceStats, core::cache::kCacheKinds.size()> kinds;
};

CacheStats collect_cache_stats() {
    const core::cache::ContentCache cache(core::cache::ContentCache::root_dir());
    CacheStats stats{.root = cache.root(), .kinds = {}};
    for (std::size_t i = 0; i < core::cache::kCacheKinds.size(); ++i) {
        stats.kinds[i] = cache.summarize(core::cache::kCacheKinds[i]);
    }
    return stats;
}

std::string entries_text(std::uint64_t count, std::uint64_t bytes) {
    return std::to_string(count) + (count == 1 ? " entry, " : " entries, ") + output::format_size(bytes);
}

// The root comes first, then one object per kind under its folder name. The ordered JSON type
// keeps this insertion order.
void print_json(const CacheStats& stats) {
    nlohmann::ordered_json document = {{"root", stats.root.string()}};
    for (std::size_t i = 0; i < stats.kinds.size(); ++i) {
        document[std::string(core::cache::cache_kind_dir_name(core::cache::kCacheKinds[i]))] = {
            {"entry_count", stats.kinds[i].entry_count}, {"total_bytes", stats.kinds[i].total_bytes}};
    }
    // A root path that is not valid UTF-8 makes dump throw, which is reported as a config error.
    try {
        output::print_line(document.dump(2));
    } catch (const nlohmann::json::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to serialize JSON: ") + error.what());
    }
}

void print_table(const CacheStats& stats) {
    std::string text = "Cache location: " + stats.root.string() + "\n\n";
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < stats.kinds.size(); ++i) {
        std::string name(core::cache::cache_kind_dir_name(core::cache::kCacheKinds[i]));
        // Pads names to eight columns: "git" gains five spaces and "registry" none. The max
        // matters because a plain resize to 8 would cut longer names short.
        name.resize(std::max<std::size_t>(name.size(), 8), ' ');
        text += "  \u2022 " + name + " " + entries_text(stats.kinds[i].entry_count, stats.kinds[i].total_bytes) + "\n";
        count += stats.kinds[i].entry_count;
        bytes += stats.kinds[i].total_bytes;
    }
    // The total is summed from the rows above: kinds with 1, 2, 0 and 0 entries give "3 entries".
    output::print_line(text + "\nTotal: " + entries_text(count, bytes) + "\n");
}

}  // namespace

void cache_info_command(const CacheInfoOptions& options) {
    const output::OutputFormat format = output::resolve_output_format(options.format, options.json);
    // Refused before the cache is read, so an unsupported format costs no scan.
    if (format == output::OutputFormat::Grid || format == output::OutputFormat::Xml) {
        throw json_boundary::CliError::config(
            "Error: cache info supports only --format table or json (grid/xml are not implemented for cache output). "
            "Use --format json for machine-readable output.");
    }
    const CacheStats stats = collect_cache_stats();
    if (format == output::OutputFormat::Json) {
        print_json(stats);
    } else {
        print_table(stats);
    }
}

}  // namespace plumewise::cli::cache
