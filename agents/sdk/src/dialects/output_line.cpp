#include "plumewise/agents/sdk/dialects/output_line.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::dialects {

ClassifiedLine classify_output_line(std::string_view bytes) {
    const std::string_view line = events::without_line_ending(bytes);
    if (!foundation::text::is_valid_utf8(line)) return events::RawBytes{{line.begin(), line.end()}};
    // The JSON parser would skip a byte-order mark; an agent's line that starts with one is text.
    if (line.starts_with("\xEF\xBB\xBF")) return events::RawLine{std::string(line)};
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) return events::RawLine{std::string(line)};
    return events::JsonLine{std::move(value)};
}

}  // namespace plumewise::agents::sdk::dialects
