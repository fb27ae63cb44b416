/*
 * Builds one self-contained HTML page from a series of scorecards and writes it to disk. The last
 * card supplies the title, the header and the detailed sections, while the whole series goes into
 * the progress section and into a JSON block at the end of the body. Rendering appends to a single
 * string, which the section writers in html_sections.cpp extend in place; they also call back here
 * for escaping and folder links. Rendering and writing are separate calls, so a failed render
 * leaves the output file untouched.
 */
#include "plumewise/agents/evals/scorecard/html_report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/scorecard/progress_charts.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/http/web_url.hpp"
#include "scorecard/html_sections.hpp"
#include "scorecard/report_fonts.hpp"
#include "scorecard/report_styles.hpp"

namespace plumewise::agents::evals::scorecard {

using errors::EvalError;

namespace {

namespace fs = std::filesystem;

// The doubled braces are fmt's escape for literal CSS braces. The family goes in between single
// quotes and the data into an unquoted url(), both unescaped, so neither may hold a quote or a
// closing parenthesis.
std::string font_face_rule(std::string_view family, int weight, std::string_view base64) {
    return fmt::format(
        "@font-face{{font-family:'{}';font-style:normal;font-weight:{};font-display:swap;src:url(data:font/woff2;"
        "base64,{}) format('woff2')}}",
        family, weight, base64);
}

// The page's policy admits inline styles and data: fonts only, so the faces and the style sheet
// have to travel inside the page. The reservation only saves regrowth and sets no limit.
std::string style_block() {
    const ReportFonts& fonts = report_fonts();
    std::string style;
    style.reserve(160 * 1024);
    style += font_face_rule("IBM Plex Sans", 400, fonts.sans_regular);
    style += font_face_rule("IBM Plex Sans", 600, fonts.sans_semibold);
    style += font_face_rule("IBM Plex Mono", 400, fonts.mono_regular);
    style += report_style_sheet();
    return style;
}

// The cards as one compact JSON array, members sorted, that no "<" can close early.
std::string embedded_json(std::span<const Scorecard> cards, bool no_reasoning) {
    std::string text;
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const Scorecard& card : cards) array.push_back(scorecard_value(card));
        if (no_reasoning) strip_reasoning(array);
        // dump() throws on a string that is not valid UTF-8; the catch turns that, like a failure
        // while building a card's value, into an EvalError.
        text = array.dump();
    } catch (const std::exception& failure) {
        throw EvalError::scorecard_unembeddable(failure.what());
    }
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '<') {
            escaped += "\\u003c";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

// One pass over the input, so the "&" of an entity just written is not escaped again. Both quote
// characters are covered, which lets the result stand in attribute values as well as in text.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string file_url(std::string_view shown) {
    std::string url = "file://";
    if (!shown.starts_with('/')) url += '/';
    for (const char c : shown) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/') {
            url += '/';
        } else if (c == ':') {
            // The colon stays unencoded so that a drive such as "C:" survives.
            url += c;
        } else {
            url += foundation::http::percent_encode_byte(byte);
        }
    }
    return url;
}

std::string render_path_link(const fs::path& path, bool links) {
    const std::string text = html_escape(foundation::text::display_path(path));
    std::error_code error;
    // The error_code overload makes a folder that is missing or cannot be examined fall back to
    // plain text instead of throwing.
    if (!links || !fs::is_directory(path, error)) return text;
    // The link is made from the absolute path: a relative one would point below the file system's root.
    const fs::path absolute = fs::absolute(path, error);
    if (error) return text;
    return "<a href=\"" + html_escape(file_url(foundation::text::display_path(absolute))) + "\">" + text + "</a>";
}

// Without an agent the title counts targets, as in "3 targets", and a model set on such a card is
// not shown. The result is plain text, so callers escape it.
std::string scorecard_title(const Scorecard& card) {
    if (!card.agent) return fmt::format("{} targets", card.targets.size());
    return card.model ? *card.agent + " \u00b7 " + *card.model : *card.agent;
}

// Works in place at every depth. The member is erased before the loop starts, so no iterator is
// live while the object changes; scalars are left alone.
void strip_reasoning(nlohmann::json& value) {
    if (value.is_object()) {
        value.erase("reasoning");
        for (auto& [key, member] : value.items()) strip_reasoning(member);
    } else if (value.is_array()) {
        for (nlohmann::json& element : value) strip_reasoning(element);
    }
}

std::string render_scorecard_html(std::span<const Scorecard> cards, bool no_reasoning, bool links) {
    if (cards.empty()) throw EvalError::no_scorecard_to_render();
    const Scorecard& card = cards.back();
    // no_reasoning has to be applied here as well as in the sections, or the withheld text would
    // still be in the page source.
    const std::string json = embedded_json(cards, no_reasoning);
    std::string page;
    page.reserve(512 * 1024);
    // The page runs no script and loads nothing; the policy keeps it so wherever it is opened.
    page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
            "font-src data:\">\n"
            "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
    page += "<title>" + html_escape(scorecard_title(card)) + " \u2014 eval scorecard</title>\n";
    page += "<style>" + style_block() + "</style>\n";
    page += "</head>\n<body>\n<main>\n";
    page += "<header class=\"report\"><h1>" + html_escape(scorecard_title(card)) +
            "</h1><div class=\"sub\">Eval scorecard \u00b7 generated " + html_escape(card.generated_at) +
            "</div></header>\n";
    append_card_sections(card, no_reasoning, links, page);
    // Progress needs at least two cards to compare.
    if (cards.size() >= 2) render_progress_section(cards, page);
    // Script content is raw text in which a browser does not decode entities, so the JSON goes in
    // without html_escape and relies on the escaping done in embedded_json.
    page += "<script type=\"application/json\" id=\"scorecards\">" + json + "</script>\n";
    page += "<footer><p>Set in IBM Plex, embedded in this file under the SIL Open Font License 1.1.</p><details>"
            "<summary>Licence text</summary><pre>" +
            html_escape(report_fonts().notice) + "</pre></details></footer>\n";
    page += "</main>\n</body>\n</html>\n";
    return page;
}

// Only file system errors become an EvalError; other exceptions pass through unchanged.
void write_scorecard_page(const std::filesystem::path& output, std::string_view page) {
    try {
        foundation::files::write_file_atomically(output, page);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw EvalError::scorecard_unwritten(foundation::text::display_path(output), failure.code().message());
    }
}

}  // namespace plumewise::agents::evals::scorecard
