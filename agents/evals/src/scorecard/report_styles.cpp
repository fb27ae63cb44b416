/*
 * Holds the page's style sheet as one compile-time string and hands out a view of it. Colours and
 * font stacks are custom properties on the root element, and the rules below read them through
 * var(), so a theme switch only replaces the properties. The dark values stand twice, once under
 * the media query and once under the forced attribute, because a selector list cannot join the two
 * conditions; a change to one block belongs in the other as well. The IBM Plex families are only
 * named here, and the system fonts after them apply when no font rule supplies them.
 */
#include "scorecard/report_styles.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

// The dark set applies when the reader's system prefers it and the page is not forced light, and
// always when the page is forced dark; the page itself sets neither.
constexpr std::string_view kStyleSheet = R"(
:root{--bg:#f7f7f6;--panel:#ffffff;--ink:#1a1c1e;--ink-soft:#5b6167;--rule:#dcdfe2;--rule-soft:#eceef0;--accent:#1c5f8b;--pass:#1a6b47;--pass-bg:#e4f2ea;--fail:#a3282a;--fail-bg:#fbe8e8;--warn:#8a5a10;--warn-bg:#fbf0dc;--s0:#1c5f8b;--s1:#8a4f9e;--s2:#1a6b47;--s3:#a35c17;--mono:'IBM Plex Mono',ui-monospace,SFMono-Regular,Menlo,monospace;--sans:'IBM Plex Sans',system-ui,-apple-system,Segoe UI,Roboto,sans-serif}
@media (prefers-color-scheme:dark){:root:not([data-theme="light"]){--bg:#131517;--panel:#1b1e21;--ink:#e8eaec;--ink-soft:#a0a7ae;--rule:#2e3338;--rule-soft:#24282c;--accent:#69b3e0;--pass:#6fcf9a;--pass-bg:#16301f;--fail:#f08b8b;--fail-bg:#361a1a;--warn:#e2b06c;--warn-bg:#33270f;--s0:#69b3e0;--s1:#c191d6;--s2:#6fcf9a;--s3:#e0a061}}
:root[data-theme="dark"]{--bg:#131517;--panel:#1b1e21;--ink:#e8eaec;--ink-soft:#a0a7ae;--rule:#2e3338;--rule-soft:#24282c;--accent:#69b3e0;--pass:#6fcf9a;--pass-bg:#16301f;--fail:#f08b8b;--fail-bg:#361a1a;--warn:#e2b06c;--warn-bg:#33270f;--s0:#69b3e0;--s1:#c191d6;--s2:#6fcf9a;--s3:#e0a061}
*,*::before,*::after{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--ink);font-family:var(--sans);font-size:14px;line-height:1.55}
main{max-width:78rem;margin:0 auto;padding:2.5rem 1.5rem 5rem;display:flex;flex-direction:column;gap:2.25rem}
h1{font-size:1.5rem;font-weight:600;margin:0}
h2{font-size:.75rem;font-weight:600;text-transform:uppercase;letter-spacing:.09em;color:var(--ink-soft);margin:0 0 .85rem}
h3{font-size:.95rem;font-weight:600}
section{background:var(--panel);border:1px solid var(--rule);border-radius:6px;padding:1.35rem 1.5rem}
header.report{display:flex;flex-direction:column;gap:.35rem}
header.report .sub{color:var(--ink-soft);font-size:.85rem}
.scroll{overflow-x:auto}
.cases>table>tbody>tr>td:first-child,.cases>table>tbody>tr>td>details>summary{white-space:nowrap}
table{border-collapse:collapse;width:100%;font-size:.85rem}
th,td{text-align:left;padding:.42rem .7rem;vertical-align:top;border-bottom:1px solid var(--rule-soft)}
tbody tr:last-child td{border-bottom:none}
th{font-weight:600;color:var(--ink-soft);font-size:.72rem;text-transform:uppercase;letter-spacing:.07em;white-space:nowrap;border-bottom:1px solid var(--rule)}
.num{text-align:right;font-family:var(--mono);font-variant-numeric:tabular-nums;white-space:nowrap}
.mono,code{font-family:var(--mono);font-size:.9em}
dl.identity{display:grid;grid-template-columns:max-content 1fr;gap:.3rem 1.4rem;margin:0}
dl.identity dt{color:var(--ink-soft);font-size:.8rem}
dl.identity dd{margin:0;font-family:var(--mono);font-size:.82rem;word-break:break-all}
.pill{display:inline-block;padding:.05rem .45rem;border-radius:3px;font-size:.72rem;font-weight:600;letter-spacing:.04em;white-space:nowrap}
.pill.pass{color:var(--pass);background:var(--pass-bg)}
.pill.fail{color:var(--fail);background:var(--fail-bg)}
.pill.warn{color:var(--warn);background:var(--warn-bg)}
.pill.mute{color:var(--ink-soft);background:var(--rule-soft)}
ul.notes{padding-left:1.1rem;margin:0}
ul.notes li+li{margin-top:.25rem}
.empty{color:var(--ink-soft);font-style:italic}
summary{cursor:pointer;color:var(--accent);font-size:.8rem}
.reasoning{font-size:.82rem;color:var(--ink-soft);max-width:64ch}
a{color:var(--accent)}
.meta{color:var(--ink-soft);font-size:.8rem}
.mute-text{color:var(--ink-soft)}
h3.run{font-family:var(--mono);font-size:.8rem;font-weight:400;color:var(--ink-soft);margin:1.4rem 0 .4rem;word-break:break-all}
section h2+h3.run{margin-top:0}
footer{color:var(--ink-soft);font-size:.75rem;border-top:1px solid var(--rule);padding-top:1rem}
footer pre{white-space:pre-wrap;font-family:var(--mono);font-size:.68rem}
.legend{display:flex;flex-wrap:wrap;gap:.9rem;margin:0 0 .8rem}
.key{font-size:.78rem;display:inline-flex;align-items:center;gap:.35rem}
.key::before{content:"";width:.7rem;height:.7rem;border-radius:50%;background:currentColor}
.key.s0{color:var(--s0)}.key.s1{color:var(--s1)}.key.s2{color:var(--s2)}.key.s3{color:var(--s3)}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(20rem,1fr));gap:1.2rem}
figure.chart{margin:0;min-width:0}
figure.chart svg{width:100%;height:auto}
figure.chart figcaption{font-size:.8rem;font-weight:600;margin-bottom:.2rem}
figure.chart text{font-family:var(--sans);font-size:10px;fill:var(--ink-soft)}
figure.chart .gate-label{fill:var(--fail)}
figure.chart .flip-note{fill:var(--warn)}
.gate{stroke:var(--fail);stroke-width:1;stroke-dasharray:4 3}
.axis{stroke:var(--rule);stroke-width:1}
.series{fill:none;stroke-width:1.6}
.series.s0{stroke:var(--s0)}.series.s1{stroke:var(--s1)}.series.s2{stroke:var(--s2)}.series.s3{stroke:var(--s3)}
.pt.s0{fill:var(--s0)}.pt.s1{fill:var(--s1)}.pt.s2{fill:var(--s2)}.pt.s3{fill:var(--s3)}
.pt.flip{fill:var(--panel);stroke:var(--warn);stroke-width:2.5}
)";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run and the caller frees
// nothing. The classes are a contract with the code that writes the markup: the progress charts
// emit s0 to s3, key, pt, flip, series, gate and flip-note, and renaming one on either side drops
// its styling without an error. Order matters too: .pt.flip has the same specificity as .pt.s0 to
// .pt.s3, so it must come after them for its hollow fill to win. The raw string ends at the first
// closing parenthesis followed by a double quote, so no rule may contain that pair.
std::string_view report_style_sheet() { return kStyleSheet; }

}  // namespace plumewise::agents::evals::scorecard
