/*
 * Empties the content cache, wholly or for one source kind, and reports what was removed. The
 * source word is resolved to a list of kinds before the cache root is looked up, so an unknown
 * word removes nothing. The core clean then returns counts, which go out as JSON or as one line of
 * text.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/cache/declarations.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/format_size.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/cache/cache_clean.hpp"
#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::cli::cache {

namespace {

using core::cache::CacheIdentity;

/// The kinds `--source` names: all of them when absent, else the one whose folder it names.
std::vector<CacheIdentity::Kind> kinds_to_clean(const std::optional<std::string>& source) {
    const auto& all = core::cache::kCacheKinds;
    if (!source) return {all.begin(), all.end()};
    // The comparison is exact, so "git" matches and "Git" ends in the validation error.
    for (const CacheIdentity::Kind kind : all) {
        if (core::cache::cache_kind_dir_name(kind) == *source) return {kind};
    }
    throw core::ServiceError::validation("unknown cache source '" + *source + "'; expected one of: git, registry, local, zip");
}

void print_json(const std::filesystem::path& root, const std::string& source,
                const core::cache::CacheCleanResult& result) {
    // Members in ascending name order.
    const nlohmann::ordered_json document = {{"bytes_reclaimed", result.bytes_reclaimed},
                                             {"entries_removed", result.entries_removed},
                                             {"root", root.string()},
                                             {"source", source}};
    // dump throws when a string is not valid UTF-8, which a cache path can cause. The cleaning is
    // already done by then, so this error concerns the report alone.
    try {
        output::print_line(document.dump(2));
    } catch (const nlohmann::json::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to serialize JSON: ") + error.what());
    }
}

}  // namespace

void cache_clean_command(const CacheCleanOptions& options) {
    const std::vector<CacheIdentity::Kind> kinds = kinds_to_clean(options.source);
    const std::filesystem::path root = core::cache::ContentCache::root_dir();
    const core::cache::CacheCleanResult result = core::cache::clean_content_cache(root, kinds);
    if (options.json) {
        print_json(root, options.source.value_or("all"), result);
        return;
    }
    // With no source the text says "all sources" where the JSON says "all". One removed entry
    // reads "1 entry"; zero or two read "0 entries" and "2 entries".
    output::print_line(output::format_ok_line("Cleaned " + options.source.value_or("all sources") + ": removed " +
                                              std::to_string(result.entries_removed) +
                                              (result.entries_removed == 1 ? " entry" : " entries") + ", reclaimed " +
                                              output::format_size(result.bytes_reclaimed)));
}

}  // namespace plumewise::cli::cache
