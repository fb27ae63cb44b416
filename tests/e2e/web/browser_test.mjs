// The console in headless Chromium, driven by playwright-core against real servers:
//   node browser_test.mjs <plumewise binary> <folder for screenshots>
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";

import {
  EIGHTY,
  EIGHTY_ONE,
  QUOTED_NAME,
  makeProject,
  scratchFolder,
  screenshot,
  startFailingEndpoint,
  startServer,
  writeSkill,
} from "./served_fixture.mjs";

const [binary, screenshots] = process.argv.slice(2);
const CHROMIUM_FLAGS = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

let browser;
let readOnly;
let writable;
let localSkill;
let failingEndpoint;
let failingIndex;

before(async () => {
  const readOnlyRoot = scratchFolder();
  readOnly = await startServer(binary, makeProject(readOnlyRoot), readOnlyRoot, { writable: false });
  const writableRoot = scratchFolder();
  writable = await startServer(binary, makeProject(writableRoot), writableRoot, { writable: true });
  localSkill = path.join(writableRoot, "hello");
  writeSkill(localSkill, "hello", "Says hello");
  failingEndpoint = await startFailingEndpoint();
  const failingRoot = scratchFolder();
  failingIndex = await startServer(binary, makeProject(failingRoot, { embeddingsUrl: failingEndpoint.url }), failingRoot, {
    writable: true,
    variables: { OPENAI_API_KEY: "sk-console" },
  });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    chromiumSandbox: process.getuid() !== 0,
    args: CHROMIUM_FLAGS,
  });
});

after(async () => {
  await browser?.close();
  assert.equal(await readOnly?.stop(), 0);
  assert.equal(await writable?.stop(), 0);
  assert.equal(await failingIndex?.stop(), 0);
  await failingEndpoint?.stop();
});

// A fresh page (its own context) on `server`, with the requests it sends recorded.
async function openConsole(server, { viewport = { width: 1200, height: 900 }, prepare } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(`${request.method()} ${new URL(request.url()).pathname}`));
  if (prepare) await prepare(page);
  await page.goto(server.base + "/");
  await page.locator("#content").waitFor({ state: "visible" });
  return { page, requests, close: () => context.close() };
}

const row = (page, id) => page.locator(`tr.skill-row[data-id="${id}"]`);
const toast = (page, kind, text) => page.locator(`#toast-container .toast-${kind}`, { hasText: text });

test("a read-only page shows both banners, no write control and sends no update check", async () => {
  const { page, requests, close } = await openConsole(readOnly);
  await assert.doesNotReject(page.locator("#readonly-banner").waitFor({ state: "visible" }));
  assert.equal(await page.locator("#provider-banner").isVisible(), true);
  for (const id of ["#install-form", "#update-all-btn", "#reindex-btn"]) {
    assert.equal(await page.locator(id).isVisible(), false, id);
  }
  assert.equal(await page.locator("button[data-action]").count(), 0);
  const metadata = await page.locator("#metadata-section").innerText();
  for (const shown of ["[metadata]", "console-demo", "Console demo", "0.1.0"]) assert.ok(metadata.includes(shown), metadata);
  assert.match(await page.locator("#skills-dir-section").innerText(), /skills_directory\s+\S*skills/);
  assert.ok(!requests.includes("POST /api/v1/skills/update"), requests.join("\n"));
  await screenshot(page, { path: path.join(screenshots, "console-read-only.png"), fullPage: true });
  await close();
});

test("names with quotes show literally and descriptions are cut after 80 characters", async () => {
  const { page, close } = await openConsole(readOnly);
  const quoted = row(page, "quoted");
  assert.equal(await quoted.locator("td").first().innerText(), QUOTED_NAME);
  assert.equal(await quoted.locator("td.col-description").innerText(), EIGHTY);
  assert.equal(await row(page, "long").locator("td.col-description").innerText(), EIGHTY_ONE.slice(0, 80) + "…");
  await page.locator("#search-input").fill("  SAY \"HI\" ");
  assert.equal(await page.locator("tr.skill-row").count(), 1);
  await page.locator("#search-input").fill("nothing like it");
  assert.equal(await page.locator("#skills-tbody").innerText(), "No skills");
  await close();
});

test("a writable page without a provider offers install and update but not reindex", async () => {
  const { page, requests, close } = await openConsole(writable);
  assert.equal(await page.locator("#install-form").isVisible(), true);
  assert.equal(await page.locator("#update-all-btn").isVisible(), true);
  assert.equal(await page.locator("#reindex-btn").isVisible(), false);
  assert.equal(await page.locator("#readonly-banner").isVisible(), false);
  assert.equal(await page.locator("#provider-banner").isVisible(), true);
  assert.ok(requests.includes("POST /api/v1/skills/update"), "the update check ran before the table");
  await close();
});

test("a reindex whose skills the endpoint fails shows the failure as an error", async () => {
  const { page, close } = await openConsole(failingIndex);
  await page.locator("#reindex-btn").click();
  const shown = toast(page, "error", "Could not index 4 of 4 skills: ");
  await shown.waitFor();
  assert.match(await shown.innerText(), /they keep their previous index rows\. First failure \(\w+\): OpenAI API error 500/);
  assert.equal(await page.locator("#toast-container .toast-success").count(), 0);
  assert.equal(await page.locator("#reindex-btn").innerText(), "Reindex");
  await screenshot(page, { path: path.join(screenshots, "console-reindex-failed.png") });
  await close();
});

test("an unreadable status fails closed on a writable server", async () => {
  const { page, close } = await openConsole(writable, {
    prepare: (page) => page.route("**/api/v1/status", (route) => route.fulfill({ status: 500, body: "down" })),
  });
  assert.equal(await page.locator("#readonly-banner").isVisible(), true);
  assert.equal(await page.locator("#provider-banner").isVisible(), true);
  for (const id of ["#install-form", "#update-all-btn", "#reindex-btn"]) {
    assert.equal(await page.locator(id).isVisible(), false, id);
  }
  assert.equal(await page.locator("button[data-action]").count(), 0);
  await close();
});

test("installing a local folder, installing it again, then removing it", async () => {
  const { page, close } = await openConsole(writable);
  await page.locator("#install-input").fill(localSkill);
  await page.locator("#install-btn").click();
  await toast(page, "success", "Installed hello").waitFor();
  await row(page, "hello").waitFor();
  assert.equal(await page.locator("#install-input").inputValue(), "");

  await page.locator("#install-input").fill(localSkill);
  await page.locator("#install-btn").click();
  await toast(page, "error", "Skill 'hello' is already installed").waitFor();
  assert.equal(await page.locator("#install-btn").innerText(), "Install");

  const dialog = new Promise((resolve) =>
    page.once("dialog", async (shown) => {
      resolve(shown.message());
      await shown.accept();
    }),
  );
  await row(page, "hello").locator('button[data-action="remove"]').click();
  assert.equal(await dialog, 'Remove skill "hello"? This deletes it from disk.');
  await toast(page, "success", "Removed hello").waitFor();
  await row(page, "hello").waitFor({ state: "detached" });
  await close();
});

test("the drawer shows raw text as text and the rendered document sanitised with safe links", async () => {
  const { page, close } = await openConsole(writable);
  await row(page, "alpha").click();
  const raw = page.locator("#drawer-raw");
  await raw.filter({ hasText: "<script>window.injected = true;</script>" }).waitFor();
  assert.equal(await raw.locator("script").count(), 0, "raw text is never markup");

  await page.locator('.btn-toggle[data-format="rendered"]').click();
  const rendered = page.locator("#drawer-rendered");
  await rendered.locator("h1", { hasText: "Guide" }).waitFor();
  assert.equal(await rendered.locator("script").count(), 0);
  const link = rendered.locator("a", { hasText: "the site" });
  assert.equal(await link.getAttribute("target"), "_blank");
  assert.equal(await link.getAttribute("rel"), "noopener noreferrer");
  assert.equal(await page.evaluate(() => window.injected), undefined);
  await screenshot(page, { path: path.join(screenshots, "console-drawer-rendered.png") });

  await page.keyboard.press("Escape");
  await page.locator("#drawer-backdrop").waitFor({ state: "hidden" });
  await close();
});

test("the rendered drawer shows front matter as one block of text and loads no remote image", async () => {
  const { page, close } = await openConsole(readOnly, { viewport: { width: 1440, height: 900 } });
  let remote = 0;
  await page.route("https://images.example.test/**", (route) => {
    remote += 1;
    return route.fulfill({ status: 200, contentType: "image/png", body: "" });
  });
  await row(page, "pdf").click();
  await page.locator('.btn-toggle[data-format="rendered"]').click();
  const rendered = page.locator("#drawer-rendered");
  await rendered.locator("h1", { hasText: "PDF Processing Guide" }).waitFor();
  const headings = await rendered.locator("h1, h2, h3, h4, h5, h6").allInnerTexts();
  assert.deepEqual(headings, ["PDF Processing Guide", "Overview"]);
  const block = await rendered.locator("pre").first().innerText();
  assert.ok(block.startsWith("name: pdf\ndescription: >\n  Use this skill"), block);
  assert.ok(block.includes("metadata:\n  owner: docs-team"), block);
  await page.locator('.btn-toggle[data-format="raw"]').click();
  await page.locator("#drawer-raw", { hasText: "license: Proprietary" }).waitFor();
  await page.locator('.btn-toggle[data-format="rendered"]').click();
  await screenshot(page, { path: path.join(screenshots, "console-drawer-front-matter.png") });
  assert.equal(remote, 0, "the page's policy keeps images to its own origin");
  await close();
});

test("a late answer for one skill never replaces the next skill's document", async () => {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const { page, close } = await openConsole(readOnly, {
    prepare: (page) =>
      page.route("**/api/v1/skills/alpha/content", async (route) => {
        await held;
        await route.continue();
      }),
  });
  await row(page, "alpha").click();
  await page.locator("#drawer-raw", { hasText: "Loading…" }).waitFor();
  await page.locator("#drawer-close").click();
  await row(page, "quoted").click();
  await page.locator("#drawer-raw", { hasText: "# Quoted" }).waitFor();
  const lateAnswer = page.waitForResponse("**/api/v1/skills/alpha/content");
  release();
  await lateAnswer;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve))));
  assert.match(await page.locator("#drawer-raw").innerText(), /# Quoted/);
  assert.equal(await page.locator("#drawer-title").innerText(), QUOTED_NAME);
  await close();
});

test("a mixed update answer toasts its summary as an error", async () => {
  const mixed = {
    success: false,
    data: { results: [{ id: "alpha", outcome: "updated" }, { id: "long", outcome: "error", reason: "offline" }] },
    error: null,
    meta: null,
  };
  const { page, close } = await openConsole(writable, {
    prepare: (page) =>
      page.route("**/api/v1/skills/update", (route) => {
        if (route.request().postDataJSON().check === true) return route.continue();
        return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(mixed) });
      }),
  });
  await page.locator("#update-all-btn").click();
  await toast(page, "error", "1 updated, 1 failed").waitFor();
  await close();
});

test("a narrow window stacks the toolbar and hides the description column", async () => {
  const { page, close } = await openConsole(readOnly, { viewport: { width: 600, height: 800 } });
  assert.equal(await page.locator("th.col-description").isVisible(), false);
  const search = await page.locator("#search-input").boundingBox();
  assert.ok(search.width > 500, `the filter takes the full width (${search.width} px)`);
  await screenshot(page, { path: path.join(screenshots, "console-narrow.png"), fullPage: true });
  await close();
});

test("screenshots were written", () => {
  for (const name of ["console-read-only.png", "console-drawer-rendered.png", "console-drawer-front-matter.png", "console-narrow.png"]) {
    assert.ok(existsSync(path.join(screenshots, name)), name);
  }
});
