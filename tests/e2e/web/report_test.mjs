// The scorecard's HTML report in Debian's Chromium: the fonts it embeds are the ones used, nothing
// is requested beyond the file itself (its policy allows nothing else), case ids keep to one line,
// and the light, dark and narrow views are photographed.
//   node report_test.mjs <plumewise binary> <folder for screenshots>
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";

import { LONG_CASE_ID, makeReports } from "./report_fixture.mjs";
import { scratchFolder, screenshot } from "./served_fixture.mjs";

const [binary, screenshots] = process.argv.slice(2);
let browser;
let home;

before(async () => {
  home = makeReports(binary, scratchFolder("plumewise-report-"));
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    chromiumSandbox: process.getuid() !== 0,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
  });
});

after(async () => {
  await browser?.close();
});

// Opens `file` at `width`, keeping every request the page makes.
async function open(file, width) {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  const url = pathToFileURL(path.join(home, file)).href;
  await page.goto(url);
  await page.evaluate(() => document.fonts.ready);
  return { page, requests, url, context };
}

for (const [file, shot, width] of [
  ["report.html", "report-light.png", 1280],
  ["dark.html", "report-dark.png", 1280],
  ["progress.html", "report-progress.png", 1280],
  ["progress.html", "report-progress-narrow.png", 600],
]) {
  test(`${file} at ${width} px uses its own fonts and asks for nothing else`, async () => {
    const { page, requests, url, context } = await open(file, width);
    const loaded = await page.evaluate(() =>
      [...document.fonts]
        .filter((face) => face.status === "loaded")
        .map((face) => `${face.family.replaceAll('"', "")} ${face.weight}`));
    assert.deepEqual(loaded.sort(), ['IBM Plex Mono 400', 'IBM Plex Sans 400', 'IBM Plex Sans 600']);
    assert.ok(await page.evaluate(() => document.fonts.check('14px "IBM Plex Sans"')));
    assert.deepEqual(requests.filter((each) => each !== url && !each.startsWith("data:")), []);
    assert.equal(await page.locator("script").count(), 1);
    await screenshot(page, { path: path.join(screenshots, shot), fullPage: true });
    await context.close();
  });
}

test("the dark copy takes the dark colours and the progress page draws its chart", async () => {
  const light = await open("report.html", 1280);
  const dark = await open("dark.html", 1280);
  const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(await background(light.page), "rgb(247, 247, 246)");
  assert.equal(await background(dark.page), "rgb(19, 21, 23)");
  assert.equal(await light.page.locator("td.mono", { hasText: "c2<&>\"'" }).count(), 1);
  const progress = await open("progress.html", 1280);
  assert.equal(await progress.page.locator("figure.chart").count(), 2);
  assert.equal(await progress.page.locator("circle.pt.flip").count(), 1);
  for (const each of [light, dark, progress]) await each.context.close();
});

test("a narrow window keeps case ids on one line and scrolls the Cases table sideways", async () => {
  const { page, context } = await open("report.html", 360);
  const cell = page.locator(".cases td.mono", { hasText: LONG_CASE_ID });
  assert.equal(await cell.count(), 1);
  const lines = await cell.evaluate((td) => {
    const range = document.createRange();
    range.selectNodeContents(td);
    return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
  });
  assert.equal(lines, 1);
  const scrolls = await page.locator(".scroll.cases").evaluate((wrapper) => wrapper.scrollWidth > wrapper.clientWidth);
  assert.ok(scrolls, "the table is wider than the window and scrolls inside its wrapper");
  const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content");
  assert.equal(policy, "default-src 'none'; style-src 'unsafe-inline'; font-src data:");
  await context.close();
});
