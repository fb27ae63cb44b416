/*
 * Checks the HTML that skill Markdown is rendered to, and the rule for which link addresses may
 * appear in it. The rendering tests compare the whole output, so an extra attribute or a lost line
 * break fails as surely as a wrong tag. Link addresses are tested both inside documents and
 * directly through is_allowed_link_url.
 */
#include "plumewise/server/handlers/markdown_html.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plumewise::server::handlers {
namespace {

// The language after the code fence, sh, is dropped from the output, and two spaces at a line end
// become a br element.
TEST(RenderSkillMarkdown, WritesTheAllowedElements) {
    EXPECT_EQ(render_skill_markdown("# Title\n\nHello **world** and *you*, `code`.\n\n- a\n- b\n\n> quoted\n\n---\n\n"
                                    "```sh\nrm <x>\n```\n\n1. one\n\nline  \nbreak\n"),
              "<h1>Title</h1>\n<p>Hello <strong>world</strong> and <em>you</em>, <code>code</code>.</p>\n"
              "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<blockquote>\n<p>quoted</p>\n</blockquote>\n<hr />\n"
              "<pre><code>rm &lt;x&gt;\n</code></pre>\n<ol>\n<li>one</li>\n</ol>\n<p>line<br />\nbreak</p>\n");
    // The ampersand in the address comes out as &amp;. A link gets the rel attribute, an image
    // does not.
    EXPECT_EQ(render_skill_markdown("[site](https://example.com/a?b=1&c=2 \"The site\") ![logo](img/logo.png \"Logo\")"),
              "<p><a href=\"https://example.com/a?b=1&amp;c=2\" title=\"The site\" rel=\"noopener noreferrer\">site</a> "
              "<img src=\"img/logo.png\" alt=\"logo\" title=\"Logo\" /></p>\n");
}

// Front matter is shown as the data it is; what follows its closing line is the document.
TEST(RenderSkillMarkdown, ShowsLeadingFrontMatterAsOneBlockOfText) {
    // Blank lines before the opening line, CRLF endings and spaces after the closing dashes are
    // all accepted. Without front matter the usual Markdown rules apply: dashes after a blank line
    // are a rule, and dashes right under text make it a heading, hence the h2.
    const std::pair<std::string, std::string> cases[] = {
        {"---\nname: pdf\ndescription: >\n  Use this skill <always>\nmetadata:\n  a: 1\n---\n# PDF\n\nBody\n",
         "<pre>name: pdf\ndescription: &gt;\n  Use this skill &lt;always&gt;\nmetadata:\n  a: 1</pre>\n<h1>PDF</h1>\n<p>Body</p>\n"},
        {"\r\n---\r\nname: x\r\n---  \r\nText\r\n", "<pre>name: x</pre>\n<p>Text</p>\n"},
        {"---\n---\n", "<pre></pre>\n"},
        // Not at the start, or never closed: plain Markdown.
        {"Intro\n\n---\nname: x\n---\n", "<p>Intro</p>\n<hr />\n<h2>name: x</h2>\n"},
        {"---\nname: x\n", "<hr />\n<p>name: x</p>\n"},
    };
    for (const auto& [markdown, html] : cases) EXPECT_EQ(render_skill_markdown(markdown), html) << markdown;
}

// Each hostile document must come out without any of its forbidden parts.
TEST(RenderSkillMarkdown, HostileMarkdownNeverYieldsActiveMarkup) {
    // Raw tags are dropped, even a link to an https address, but text between inline tags stays as
    // plain text: "Hi alert(1) there". A block that starts with raw HTML goes as a whole, so "
    // text" after the comment is lost too. Character references are decoded before the scheme is
    // checked, so &#106;avascript counts as javascript. A refused link keeps its label and a
    // refused image its alt text. Quotes in titles are escaped, so they cannot end the attribute.
    const std::pair<std::string, std::string> cases[] = {
        {"<script>alert(1)</script>", ""},
        {"Hi <script>alert(1)</script> there", "<p>Hi alert(1) there</p>\n"},
        {"<style>body{display:none}</style>", ""},
        {"<img src=x onerror=alert(1)>", ""},
        {"<a href=\"https://ok\" onclick=\"alert(1)\">x</a>", "<p>x</p>\n"},
        {"<div onmouseover=\"alert(1)\">hover</div>", ""},
        {"[x](javascript:alert(1))", "<p>x</p>\n"},
        {"[x](JaVaScRiPt:alert(1))", "<p>x</p>\n"},
        {"[x](&#106;avascript:alert(1))", "<p>x</p>\n"},
        {"[x](&#x6A;&#x61;vascript:alert(1))", "<p>x</p>\n"},
        {"[x](java&#x09;script:alert(1))", "<p>x</p>\n"},
        {"[x](vbscript:msgbox(1))", "<p>x</p>\n"},
        {"[x](VBScript:msgbox(1))", "<p>x</p>\n"},
        {"[x](data:text/html;base64,PHNjcmlwdD4=)", "<p>x</p>\n"},
        {"[x](DATA:text/html,<script>)", "<p>x</p>\n"},
        {"<javascript:alert(1)>", "<p>javascript:alert(1)</p>\n"},
        {"<https://ok.example>", "<p><a href=\"https://ok.example\" rel=\"noopener noreferrer\">https://ok.example</a></p>\n"},
        {"![a](javascript:alert(1))", "<p>a</p>\n"},
        {"![a\"b](x.png \"t\\\" onload=\\\"alert(1)\")",
         "<p><img src=\"x.png\" alt=\"a&quot;b\" title=\"t&quot; onload=&quot;alert(1)\" /></p>\n"},
        {"[x](https://ok \"a' onmouseover='alert(1)\")",
         "<p><a href=\"https://ok\" title=\"a&#x27; onmouseover=&#x27;alert(1)\" rel=\"noopener noreferrer\">x</a></p>\n"},
        {"<!-- comment --> text", ""},
        {"*<iframe src=x>*", "<p><em></em></p>\n"},
        {"[mail](MAILTO:a@b.example)", "<p><a href=\"MAILTO:a@b.example\" rel=\"noopener noreferrer\">mail</a></p>\n"},
    };
    for (const auto& [markdown, html] : cases) EXPECT_EQ(render_skill_markdown(markdown), html) << markdown;
}

TEST(IsAllowedLinkUrl, AdmitsRelativeAndThreeSchemesOnly) {
    // A colon marks a scheme only if no slash, question mark or hash comes before it: "a/b:c" and
    // "?q=a:b" are relative. Case is ignored and "http:x" needs no slashes. A space before the
    // scheme or a tab inside it does not turn the address into a relative one; both are refused.
    const std::pair<std::string, bool> cases[] = {
        {"docs/a.md", true},        {"/abs", true},         {"#top", true},          {"?q=a:b", true},
        {"a/b:c", true},            {"HTTPS://x", true},    {"mailto:a@b", true},    {"http:x", true},
        {"javascript:x", false},    {" javascript:x", false}, {"file:///etc/passwd", false},
        {"data:x", false},          {"ftp://x", false},     {"java\tscript:x", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_link_url(url), allowed) << url;
}

}  // namespace
}  // namespace plumewise::server::handlers
