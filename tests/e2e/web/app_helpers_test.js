// The console script's pure helpers, run by Node's test runner without a browser:
//   CONSOLE_APP_JS=<app.js> node --test app_helpers_test.js
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const script = process.env.CONSOLE_APP_JS || path.join(__dirname, "../../../server/src/console/app.js");
const { escapeHtml, truncateDescription, summarizeUpdateResults, originLocation, skillPath, matchesFilter, sortedById } =
  require(script);

test("escaping covers the five characters, ampersand first", () => {
  assert.equal(escapeHtml(`Tom & "Jerry" <b>'x'</b>`), "Tom &amp; &quot;Jerry&quot; &lt;b&gt;&#39;x&#39;&lt;/b&gt;");
  assert.equal(escapeHtml("&lt;"), "&amp;lt;");
  assert.equal(escapeHtml(null), "");
  assert.equal(escapeHtml(42), "42");
});

test("descriptions are cut after 80 characters, counted as characters", () => {
  const cases = [
    ["d".repeat(80), "d".repeat(80)],
    ["d".repeat(81), "d".repeat(80) + "…"],
    ["é".repeat(81), "é".repeat(80) + "…"],
    ["😀".repeat(80), "😀".repeat(80)],
    ["😀".repeat(81), "😀".repeat(80) + "…"],
    ["", ""],
  ];
  for (const [text, shown] of cases) assert.equal(truncateDescription(text), shown, text);
});

test("update summaries count outcomes in a fixed order", () => {
  const results = (...outcomes) => outcomes.map((outcome, index) => ({ id: "s" + index, outcome }));
  const cases = [
    [results("updated", "error"), "1 updated, 1 failed"],
    [results("error", "immutable", "up_to_date", "would_update", "updated", "updated"),
      "2 updated, 1 updatable, 1 up to date, 1 pinned, 1 failed"],
    [results("up_to_date", "up_to_date"), "2 up to date"],
    [results(), "No skills to update"],
    [results("skipped"), "No skills to update"],
  ];
  for (const [list, summary] of cases) assert.equal(summarizeUpdateResults(list), summary);
});

test("locations follow the origin type", () => {
  const cases = [
    [{ type: "git", url: "https://example.test/a.git", ref: { tag: "v1" } }, "https://example.test/a.git"],
    [{ type: "zip-url", url: "https://example.test/a.zip" }, "https://example.test/a.zip"],
    [{ type: "local", path: "../skills/a" }, "../skills/a"],
    [{ type: "repository", repo: "team", skill: "demo", version: "1.2.3" }, "team/demo"],
    [{ type: "other" }, ""],
    [null, ""],
  ];
  for (const [origin, location] of cases) assert.equal(originLocation(origin), location, JSON.stringify(origin));
});

test("skill ids are percent-encoded in paths", () => {
  assert.equal(skillPath("team/demo"), "/api/v1/skills/team%2Fdemo");
  assert.equal(skillPath("team/demo", "/content?format=html"), "/api/v1/skills/team%2Fdemo/content?format=html");
  assert.equal(skillPath("a b#c"), "/api/v1/skills/a%20b%23c");
});

test("the filter matches lowered, trimmed text across the shown columns", () => {
  const skill = {
    id: "team/demo",
    name: "Demo",
    description: "Formats PDF files",
    metadata: { version: "1.2.3", origin: { type: "repository", repo: "team", skill: "demo" } },
  };
  for (const text of ["", "  ", " DEMO ", "pdf", "1.2.3", "repository", "team/demo"]) {
    assert.equal(matchesFilter(skill, text), true, text);
  }
  assert.equal(matchesFilter(skill, "git"), false);
  assert.equal(matchesFilter({ id: "bare" }, "bare"), true);
});

test("rows are sorted by id as code units, not by name or locale, and the listing stays as it came", () => {
  const listing = ["team/zeta", "beta", "Zulu", "alpha-2", "alpha", "team/alpha"].map((id, index) => ({
    id,
    name: "n" + (9 - index),
  }));
  const before = JSON.stringify(listing);
  assert.deepEqual(
    sortedById(listing).map((skill) => skill.id),
    ["Zulu", "alpha", "alpha-2", "beta", "team/alpha", "team/zeta"],
  );
  assert.equal(JSON.stringify(listing), before);
  assert.deepEqual(sortedById([]), []);
});
