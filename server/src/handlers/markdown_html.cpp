/*
 * Renders a skill's Markdown as HTML for display. Leading front matter is split off and shown as
 * preformatted text, and cmark parses the rest into a tree that HtmlWriter walks, appending tags
 * to one string. Text, code, URLs and titles from the document go through the HTML escape, raw
 * markup is dropped, and links and images keep their URL only if is_allowed_link_url accepts it.
 */
#include "plumewise/server/handlers/markdown_html.hpp"

#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <memory>

#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/server/handlers/status_routes.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::server::handlers {

namespace {

using DocumentPtr = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;
using IterPtr = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>;

// Building a string_view from a null pointer is undefined, so a null from a cmark getter is turned
// into empty text here.
std::string_view text_of(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }

// A paragraph directly inside an item of a tight list is written without <p>, as CommonMark does.
bool in_tight_list(cmark_node* paragraph) {
    // The items of "- a" directly followed by "- b" come out as <li>a</li>; a blank line between
    // them makes the list loose, and each text gets its <p>.
    cmark_node* item = cmark_node_parent(paragraph);
    if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmark_node_parent(item);
    return list != nullptr && cmark_node_get_list_tight(list) != 0;
}

// The plain text below `node`, for an image's alt text.
std::string plain_text(cmark_node* node) {
    std::string text;
    IterPtr iter(cmark_iter_new(node), cmark_iter_free);
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        // Text is taken on entering nodes only, and formatting adds nothing of its own: an image
        // labelled "a *b* c" yields "a b c".
        if (event != CMARK_EVENT_ENTER) continue;
        cmark_node* current = cmark_iter_get_node(iter.get());
        switch (cmark_node_get_type(current)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE: text += text_of(cmark_node_get_literal(current)); break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK: text += ' '; break;
            default: break;
        }
    }
    return text;
}

// Turns one parsed document into HTML by reacting to the iterator's enter and exit events. What
// enter() opens, exit() has to close under the same condition, which is why the tight list and
// link URL tests appear in both. The output string is moved out at the end, so a writer serves a
// single document.
class HtmlWriter {
public:
    std::string write(cmark_node* document) {
        IterPtr iter(cmark_iter_new(document), cmark_iter_free);
        for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER) {
                // The reset puts the iterator on the node's exit event, and the next step moves
                // past it. Children are skipped and exit() is not called for this node, so enter()
                // must have written it completely.
                if (enter(node)) cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
            } else {
                exit(node);
            }
        }
        return std::move(out_);
    }

private:
    // Writes the opening of `node`; true when its children are written already (or dropped).
    bool enter(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_BLOCK_QUOTE: out_ += "<blockquote>\n"; break;
            case CMARK_NODE_LIST: out_ += is_ordered(node) ? "<ol>\n" : "<ul>\n"; break;
            case CMARK_NODE_ITEM: out_ += "<li>"; break;
            case CMARK_NODE_PARAGRAPH:
                if (!in_tight_list(node)) out_ += "<p>";
                break;
            case CMARK_NODE_HEADING: out_ += "<h" + heading_level(node) + ">"; break;
            case CMARK_NODE_CODE_BLOCK:
                // Only the code is written; a language named after the opening fence is left out.
                out_ += "<pre><code>" + escaped(cmark_node_get_literal(node)) + "</code></pre>\n";
                return true;
            case CMARK_NODE_THEMATIC_BREAK: out_ += "<hr />\n"; break;
            case CMARK_NODE_TEXT: out_ += escaped(cmark_node_get_literal(node)); break;
            case CMARK_NODE_SOFTBREAK: out_ += '\n'; break;
            case CMARK_NODE_LINEBREAK: out_ += "<br />\n"; break;
            case CMARK_NODE_CODE: out_ += "<code>" + escaped(cmark_node_get_literal(node)) + "</code>"; break;
            case CMARK_NODE_EMPH: out_ += "<em>"; break;
            case CMARK_NODE_STRONG: out_ += "<strong>"; break;
            case CMARK_NODE_LINK: open_link(node); break;
            case CMARK_NODE_IMAGE: write_image(node); return true;
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_HTML_INLINE: return true;  // raw markup is never passed on
            default: break;  // the document, and anything else only through its text
        }
        return false;
    }

    void exit(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_BLOCK_QUOTE: out_ += "</blockquote>\n"; break;
            case CMARK_NODE_LIST: out_ += is_ordered(node) ? "</ol>\n" : "</ul>\n"; break;
            case CMARK_NODE_ITEM: out_ += "</li>\n"; break;
            case CMARK_NODE_PARAGRAPH:
                if (!in_tight_list(node)) out_ += "</p>\n";
                break;
            case CMARK_NODE_HEADING: out_ += "</h" + heading_level(node) + ">\n"; break;
            case CMARK_NODE_EMPH: out_ += "</em>"; break;
            case CMARK_NODE_STRONG: out_ += "</strong>"; break;
            case CMARK_NODE_LINK:
                // Repeats the test made by open_link, so a link whose opening tag was withheld
                // gets no closing tag either.
                if (is_allowed_link_url(text_of(cmark_node_get_url(node)))) out_ += "</a>";
                break;
            default: break;
        }
    }

    void open_link(cmark_node* node) {
        const std::string_view url = text_of(cmark_node_get_url(node));
        if (!is_allowed_link_url(url)) return;  // only the link's text is kept
        // Escaping keeps a quote in the URL from ending the attribute. The rel value denies the
        // linked page a handle on the opener and the referrer.
        out_ += "<a href=\"" + escaped(url) + "\"";
        append_title(node);
        out_ += " rel=\"noopener noreferrer\">";
    }

    // Writes the whole image at once, since its children serve only as alt text. With a refused
    // URL that text stands in the image's place.
    void write_image(cmark_node* node) {
        const std::string_view url = text_of(cmark_node_get_url(node));
        if (!is_allowed_link_url(url)) {
            out_ += escaped(plain_text(node));
            return;
        }
        out_ += "<img src=\"" + escaped(url) + "\" alt=\"" + escaped(plain_text(node)) + "\"";
        append_title(node);
        out_ += " />";
    }

    void append_title(cmark_node* node) {
        const std::string_view title = text_of(cmark_node_get_title(node));
        if (!title.empty()) out_ += " title=\"" + escaped(title) + "\"";
    }

    static bool is_ordered(cmark_node* list) { return cmark_node_get_list_type(list) == CMARK_ORDERED_LIST; }
    static std::string heading_level(cmark_node* heading) {
        // The level is converted to digits because adding an int to the "<h" literal would move a
        // pointer instead of appending a number.
        return std::to_string(cmark_node_get_heading_level(heading));
    }
    static std::string escaped(std::string_view text) { return dashboard_html_escape(text); }
    // A separate overload so that literals from cmark pass through text_of; converted straight to
    // a string_view, a null one would be undefined behaviour.
    static std::string escaped(const char* text) { return dashboard_html_escape(text_of(text)); }

    std::string out_;
};

}  // namespace

bool is_allowed_link_url(std::string_view url) {
    // A scheme is whatever comes before a colon that precedes every "/", "?" and "#"; a URL
    // without one is relative. Browsers ignore some characters inside schemes, so nothing but
    // the exact allowed names passes.
    const std::size_t colon = url.find(':');
    // In "docs/a:b" the slash at 4 comes before the colon at 6, so the URL is relative and passes.
    // In "javascript:alert(1)" the colon at 10 has no such character before it; the search gives
    // npos, which no position exceeds, so the scheme is checked below and refused.
    if (colon == std::string_view::npos || colon > url.find_first_of("/?#")) return true;
    const std::string_view scheme = url.substr(0, colon);
    constexpr std::array<std::string_view, 3> kAllowed = {"http", "https", "mailto"};
    // Case does not matter, so "HTTPS" passes. An empty scheme, as in ":x", matches no name and is
    // refused.
    return std::any_of(kAllowed.begin(), kAllowed.end(),
                       [&](std::string_view allowed) { return foundation::text::equals_ascii_lower(scheme, allowed); });
}

std::string render_skill_markdown(std::string_view markdown) {
    // Front matter is data, not Markdown: rendered, its closing "---" would make it a heading.
    std::string html;
    if (const std::optional<core::model::LeadingFrontmatter> block = core::model::leading_frontmatter(markdown)) {
        html = "<pre>" + dashboard_html_escape(block->frontmatter) + "</pre>\n";
        // From here on only the body is parsed; without front matter the whole text is.
        markdown = block->body;
    }
    // The size is passed along because a string_view need not end in a null character. No syntax
    // extensions are attached in this call, so a table written with pipes stays ordinary text.
    DocumentPtr document(cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), cmark_node_free);
    // Without a tree the answer is still whatever front matter was written above, or an empty
    // string.
    if (!document) return html;
    return html + HtmlWriter().write(document.get());
}

}  // namespace plumewise::server::handlers
