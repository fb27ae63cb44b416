/*
 * Splits a request target into path and query and percent-decodes their parts.
 * split_request_target stores both still encoded; decode_path_segments and decode_query decode
 * them later, piece by piece. Separators are therefore found before decoding, and an encoded one
 * stays part of its text.
 */
#include "plumewise/framework/api/request_target.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::api {

namespace {

std::optional<std::string> decode_component(std::string_view encoded, bool plus_is_blank) {
    std::string text(encoded);
    // Done before percent-decoding, so that "%2B" still comes out as a real plus.
    if (plus_is_blank) std::replace(text.begin(), text.end(), '+', ' ');
    const auto checked = boost::urls::make_pct_string_view(text);
    if (!checked) return std::nullopt;
    std::string decoded = checked->decode();
    // Escapes can spell bytes that are not UTF-8, such as "%FF", so the check has to follow the
    // decoding.
    if (!foundation::text::is_valid_utf8(decoded)) return std::nullopt;
    return decoded;
}

}  // namespace

bool split_request_target(std::string_view target, Request& request) {
    const auto parsed = boost::urls::parse_origin_form(target);
    if (!parsed) return false;
    request.path = std::string(parsed->encoded_path());
    // Kept apart from the text because "/a?" has a query, though an empty one, and "/a" has none.
    request.has_query = parsed->has_query();
    request.query = std::string(parsed->encoded_query());
    return true;
}

std::optional<std::vector<std::string>> decode_path_segments(std::string_view raw_path) {
    // Only one slash is dropped, and empty segments count: "/" gives one empty segment, and "/a/"
    // gives "a" and an empty one.
    if (!raw_path.empty() && raw_path.front() == '/') raw_path.remove_prefix(1);
    std::vector<std::string> segments;
    while (true) {
        const std::size_t slash = raw_path.find('/');
        // Cut at the slash first, so "a%2Fb" is one segment that contains a slash.
        std::optional<std::string> segment = decode_component(raw_path.substr(0, slash), false);
        if (!segment) return std::nullopt;
        segments.push_back(std::move(*segment));
        if (slash == std::string_view::npos) return segments;
        raw_path.remove_prefix(slash + 1);
    }
}

std::optional<QueryPairs> decode_query(std::string_view raw_query) {
    QueryPairs pairs;
    while (!raw_query.empty()) {
        const std::size_t amp = raw_query.find('&');
        const std::string_view pair = raw_query.substr(0, amp);
        // Empty pairs, as in "a=1&&b=2", are skipped rather than refused.
        if (!pair.empty()) {
            // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c". A pair
            // without one has an empty value.
            const std::size_t equals = pair.find('=');
            std::optional<std::string> name = decode_component(pair.substr(0, equals), true);
            std::optional<std::string> value =
                decode_component(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
            if (!name || !value) return std::nullopt;
            pairs.emplace_back(std::move(*name), std::move(*value));
        }
        if (amp == std::string_view::npos) break;
        raw_query.remove_prefix(amp + 1);
    }
    return pairs;
}

}  // namespace plumewise::framework::api
