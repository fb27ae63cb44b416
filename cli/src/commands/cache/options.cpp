#include "commands/cache/options.hpp"

namespace plumewise::cli::cache {

CacheInfoOptions read_cache_info_options(const common::CommandInput& input) {
    std::optional<output::OutputFormat> format;
    // Unlike the listing commands, `cache info` reads its format in any letter case.
    if (const std::optional<std::string> text = common::arg_text(input.args, "format")) format = output::output_format_from_str(*text);
    return CacheInfoOptions{.json = common::arg_flag(input.args, "json"), .format = format};
}

CacheCleanOptions read_cache_clean_options(const common::CommandInput& input) {
    return CacheCleanOptions{.source = common::arg_text(input.args, "source"), .json = common::arg_flag(input.args, "json")};
}

}  // namespace plumewise::cli::cache
