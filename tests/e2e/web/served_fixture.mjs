// Projects and servers for the console's browser tests: real `server serve` processes on free
// loopback ports over scratch projects.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

export const QUOTED_NAME = `Say "hi" it's`;
export const EIGHTY = "e".repeat(80);
export const EIGHTY_ONE = "f".repeat(81);
export const DOCUMENT_BODY =
  "# Guide\n\nRead [the site](https://example.test/docs).\n\n<script>window.injected = true;</script>\n";

function skillMd(name, description, body = "") {
  return `---\nname: ${JSON.stringify(name)}\ndescription: ${JSON.stringify(description)}\n---\n${body}`;
}

// A SKILL.md as real repositories write them: a folded description, a license and metadata, and
// a document whose first image lives on another host.
export const FRONT_MATTER_SKILL =
  "---\nname: pdf\ndescription: >\n  Use this skill whenever the user wants to do anything with PDF files:\n" +
  "  reading, merging, splitting and filling forms.\nlicense: Proprietary. LICENSE.txt has complete terms\n" +
  "metadata:\n  owner: docs-team\n  tags: [pdf, forms]\n---\n\n# PDF Processing Guide\n\n" +
  "![logo](https://images.example.test/logo.png)\n\n## Overview\n\nThis guide covers PDF work.\n";

export function writeSkill(folder, name, description, body = "") {
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "SKILL.md"), skillMd(name, description, body));
}

// A project with four skills: a plain one with a document, one whose name holds both quotes and
// whose description has 80 characters, one whose description has 81, and one with real front matter.
// With `embeddingsUrl`, its embedding settings name that endpoint.
export function makeProject(root, { embeddingsUrl } = {}) {
  const project = path.join(root, "project");
  mkdirSync(path.join(project, "skills"), { recursive: true });
  const embedding = embeddingsUrl
    ? `\n[tool.plumewise.embedding]\nopenai_base_url = "${embeddingsUrl}"\nembedding_model = "test-model"\n`
    : "";
  writeFileSync(
    path.join(project, "skill-project.toml"),
    '[metadata]\nid = "console-demo"\nname = "Console demo"\nversion = "0.1.0"\n\n' +
      '[tool.plumewise]\nskills_directory = "skills"\n' +
      embedding,
  );
  writeSkill(path.join(project, "skills", "alpha"), "Alpha", "First skill", DOCUMENT_BODY);
  writeSkill(path.join(project, "skills", "quoted"), QUOTED_NAME, EIGHTY, "# Quoted\n");
  writeSkill(path.join(project, "skills", "long"), "Long", EIGHTY_ONE, "# Long\n");
  mkdirSync(path.join(project, "skills", "pdf"), { recursive: true });
  writeFileSync(path.join(project, "skills", "pdf", "SKILL.md"), FRONT_MATTER_SKILL);
  return project;
}

// What a test process made is undone when it exits, on every path (a failed assertion or a throw
// in a hook too): a server still running is killed, then the scratch folders go.
const servers = [];
const scratchFolders = [];
process.on("exit", () => {
  for (const server of servers) if (server.exitCode === null && server.signalCode === null) server.kill("SIGKILL");
  for (const folder of scratchFolders) rmSync(folder, { recursive: true, force: true });
});

export function scratchFolder(prefix = "plumewise-console-") {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  scratchFolders.push(folder);
  return folder;
}

// A page's screenshot, taken again once when Chromium could not capture it: a loaded machine
// sometimes has no frame ready for the first capture of a page.
export async function screenshot(page, options) {
  try {
    await page.screenshot(options);
  } catch (error) {
    if (!String(error.message).includes("Unable to capture screenshot")) throw error;
    await page.screenshot(options);
  }
}

async function freePort() {
  const probe = createServer().listen(0, "127.0.0.1");
  await once(probe, "listening");
  const { port } = probe.address();
  probe.close();
  await once(probe, "close");
  return port;
}

// An embeddings endpoint on a free loopback port that answers every request 500.
export async function startFailingEndpoint() {
  const endpoint = createHttpServer((request, response) => {
    request.resume();
    request.on("end", () => {
      response.writeHead(500, { "Content-Type": "application/json" });
      response.end('{"error":{"message":"endpoint down"}}');
    });
  });
  endpoint.listen(0, "127.0.0.1");
  await once(endpoint, "listening");
  return {
    url: `http://127.0.0.1:${endpoint.address().port}/v1`,
    stop: () => new Promise((resolve) => endpoint.close(resolve)),
  };
}

// Waits until /healthz answers: the start lines are printed before the socket accepts.
async function waitUntilServing(base, server) {
  let exited = null;
  server.once("exit", (code) => (exited = code));
  for (;;) {
    if (exited !== null) throw new Error(`server serve ended with ${exited} before serving`);
    try {
      const answer = await fetch(base + "/healthz");
      if (answer.ok) return;
    } catch (_) {
      // not accepting yet
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// `variables` are set in the server's environment; OPENAI_API_KEY only through them.
export async function startServer(binary, project, home, { writable, variables = {} }) {
  const port = await freePort();
  const args = ["server", "serve", "--port", String(port)];
  if (writable) args.push("--enable-write");
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    // A temp folder inside the home, so that whatever a killed server leaves goes with the home.
    TMPDIR: path.join(home, "tmp"),
    NO_COLOR: "1",
  };
  delete env.OPENAI_API_KEY;
  Object.assign(env, variables);
  mkdirSync(env.TMPDIR, { recursive: true });
  const server = spawn(binary, args, { cwd: project, env, stdio: ["ignore", "ignore", "inherit"] });
  servers.push(server);
  const base = `http://127.0.0.1:${port}`;
  await waitUntilServing(base, server);
  return {
    base,
    async stop() {
      if (server.exitCode !== null) return server.exitCode;
      server.kill("SIGINT");
      const [code] = await once(server, "exit");
      return code;
    },
  };
}
