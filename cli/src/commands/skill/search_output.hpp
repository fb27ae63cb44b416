#pragma once

// The texts `skill search` prints for a list of hits, one renderer per output format. Each text
// ends without a line end of its own where the printer adds the last one.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/search/search_result.hpp"

namespace plumewise::cli::skill {

using core::search::RemoteSearchOutcome;
using core::search::SearchResultItem;

/// "No skills found matching '{query}'", or the "Found" line, an empty line and the framed table
/// (a Similarity column when any item has a similarity).
std::string render_search_table(const std::vector<SearchResultItem>& items, std::string_view query);

/// Empty without items; else the "Found" line, an empty line and one "  - " line per item.
std::string render_search_grid(const std::vector<SearchResultItem>& items, std::string_view query);

/// The `skills` document, every text escaped.
std::string render_search_xml(const std::vector<SearchResultItem>& items);

/// The items as an array of objects with all nine members in field order, null where absent.
nlohmann::ordered_json search_items_json(const std::vector<SearchResultItem>& items);

/// The document of a partial remote search: `failures`, `outcome` "partial" and `results`, each
/// object's members in name order.
nlohmann::json partial_search_json(const RemoteSearchOutcome& outcome);

/// "Install {id}: {install_command}" for every item that has an install command, in order.
std::vector<std::string> install_lines(const std::vector<SearchResultItem>& items);

}  // namespace plumewise::cli::skill
