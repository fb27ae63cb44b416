#pragma once

// Skill documents rendered for display. The console inserts this HTML into a page whose origin
// holds the write API, so the HTML comes from an allow-list, never from the document's own markup.

#include <string>
#include <string_view>

namespace plumewise::server::handlers {

/// CommonMark (no extension) rendered to HTML made only of p, h1-h6, em, strong, code, pre,
/// blockquote, ul, ol, li, a (href, title; rel="noopener noreferrer"), img (src, alt, title), hr
/// and br. Raw HTML is dropped; a link or image whose URL has a scheme other than http, https or
/// mailto keeps only its text. A leading frontmatter block comes first as one <pre> of its text,
/// and the Markdown rendered is what follows its closing line.
std::string render_skill_markdown(std::string_view markdown);

/// Whether `url` is relative or uses the scheme http, https or mailto (any letter case).
bool is_allowed_link_url(std::string_view url);

}  // namespace plumewise::server::handlers
