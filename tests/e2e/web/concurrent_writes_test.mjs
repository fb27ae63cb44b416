// Concurrent clients against one writable server: writers install and remove their own local
// skill over and over while readers ask for the listing and /healthz; then the same with an
// interrupt in the middle. Whatever was answered as done must be on disk, nothing else may be.
//   node --test concurrent_writes_test.mjs   (PLUMEWISE_BINARY names the program)
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { scratchFolder, startServer, writeSkill } from "./served_fixture.mjs";

const binary = process.env.PLUMEWISE_BINARY;
const WRITERS = 4;
const READERS = 4;
const ROUNDS = 12;
const READS = 40;

// One request on its own connection, so an interrupted server shows as refused, never as a
// half-used keep-alive socket.
function send(base, method, target, body) {
  return new Promise((resolve) => {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const request = http.request(base + target, {
      method,
      agent: false,
      headers: payload === undefined ? {} : { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(payload) },
    });
    request.on("response", (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => {
        let json = null;
        try {
          json = JSON.parse(Buffer.concat(chunks).toString("utf8"));
        } catch (_) {
          json = null;
        }
        resolve({ status: response.statusCode, json });
      });
    });
    request.on("error", (error) => resolve({ error: error.code || error.message }));
    request.end(payload);
  });
}

function makeLoadProject() {
  const root = scratchFolder();
  const project = path.join(root, "project");
  mkdirSync(path.join(project, "skills"), { recursive: true });
  writeFileSync(path.join(project, "skill-project.toml"), '[tool.plumewise]\nskills_directory = "skills"\n');
  const sources = [];
  for (let writer = 0; writer < WRITERS; writer++) {
    const folder = path.join(root, "sources", `load-${writer}`);
    writeSkill(folder, `load-${writer}`, `Load skill ${writer}`);
    sources.push(folder);
  }
  return { root, project, sources };
}

// Installs and removes one skill in turn; returns whether the last successful change installed it.
async function writer(base, source, id, stopped) {
  let installed = false;
  const refusals = [];
  for (let round = 0; round < ROUNDS && !stopped(); round++) {
    const answer = installed
      ? await send(base, "DELETE", `/api/v1/skills/${encodeURIComponent(id)}`)
      : await send(base, "POST", "/api/v1/skills/install", { origin: source, groups: [] });
    if (answer.error) {
      refusals.push(answer.error);
      continue;
    }
    const done = installed ? answer.status === 200 : answer.status === 201;
    if (done && answer.json && answer.json.success === true) installed = !installed;
    else refusals.push(`${answer.status} ${answer.json && answer.json.error && answer.json.error.message}`);
  }
  return { id, installed, refusals };
}

async function reader(base, stopped) {
  const statuses = [];
  for (let read = 0; read < READS && !stopped(); read++) {
    const target = read % 2 === 0 ? "/api/v1/skills" : "/healthz";
    const answer = await send(base, "GET", target);
    statuses.push(answer.error ? `${target} ${answer.error}` : `${target} ${answer.status}`);
  }
  return statuses;
}

// The project as the program itself reads it: the manifest's and the lock's ids.
function recordedSkills(project, home) {
  const run = spawnSync(binary, ["skill", "list", "--json"], {
    cwd: project,
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), NO_COLOR: "1" },
    encoding: "utf8",
  });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// The empty lock files stay (they are what the lease locks); markers and staging must not.
function leftovers(project) {
  const found = [];
  for (const folder of [project, path.join(project, ".plumewise"), path.join(project, "skills")]) {
    if (!existsSync(folder)) continue;
    for (const name of readdirSync(folder)) {
      if (/^(recovery-required|\.plumewise-(recovery-required|tmp-.*|install-.*))$/.test(name)) {
        found.push(path.join(folder, name));
      }
    }
  }
  return found;
}

// Each change answered as done is in the manifest, the lock and the skills folder; a skill whose
// last change was a removal, or whose installs were all refused, is in none of them.
function expectProjectMatches(project, root, writers) {
  const rows = new Map(recordedSkills(project, root).map((row) => [row.id, row]));
  for (const { id, installed, refusals } of writers) {
    const row = rows.get(id);
    const context = `${id}: ${JSON.stringify(row)}; refusals: ${refusals.join("; ")}`;
    if (installed) {
      assert.ok(row && row.in_manifest && row.in_lock && row.installed && row.reconciliation === "ok", context);
    } else {
      assert.equal(row, undefined, context);
    }
    assert.equal(existsSync(path.join(project, "skills", id)), installed, context);
  }
  assert.deepEqual(leftovers(project), []);
}

// A writer that meets another is refused, never made to wait: the lease is taken, or the state
// moved on between planning and the lease. Both answer 400 or 409, as the error's text names a
// conflict the error mapping knows or not.
const ACCEPTED_REFUSALS = [/^(400|409) Another Plumewise writer is changing managed state/, /^(400|409) .*; retry( the (command|operation|request))?$/];

test("concurrent installs, removals and reads leave exactly the answered changes", async () => {
  const { root, project, sources } = makeLoadProject();
  const server = await startServer(binary, project, root, { writable: true });
  const never = () => false;
  const [writers, readers] = await Promise.all([
    Promise.all(sources.map((source, index) => writer(server.base, source, `load-${index}`, never))),
    Promise.all(Array.from({ length: READERS }, () => reader(server.base, never))),
  ]);
  assert.equal(await server.stop(), 0);

  for (const statuses of readers) for (const status of statuses) assert.match(status, / 200$/);
  for (const { refusals } of writers) {
    for (const refusal of refusals) assert.ok(ACCEPTED_REFUSALS.some((text) => text.test(refusal)), refusal);
  }
  assert.ok(writers.some(({ refusals }) => refusals.length < ROUNDS), "some change went through");
  expectProjectMatches(project, root, writers);
});

test("an interrupt in the middle answers what is in flight and exits cleanly", async () => {
  const { root, project, sources } = makeLoadProject();
  const server = await startServer(binary, project, root, { writable: true });
  let interrupted = false;
  const stopped = () => interrupted;
  const load = Promise.all([
    Promise.all(sources.map((source, index) => writer(server.base, source, `load-${index}`, stopped))),
    Promise.all(Array.from({ length: READERS }, () => reader(server.base, stopped))),
  ]);
  // Interrupt once the first change has been answered, while the others are still running.
  for (;;) {
    const health = await send(server.base, "GET", "/api/v1/skills");
    if (health.json && health.json.data && health.json.data.count > 0) break;
  }
  interrupted = true;
  const exit = server.stop();
  const [writers, readers] = await load;
  assert.equal(await exit, 0);

  // After the interrupt a connection may be refused, never cut off mid-answer.
  const cutOff = (status) => / (ECONNRESET|EPIPE|socket hang up)$/.test(status);
  for (const statuses of readers) for (const status of statuses) assert.ok(!cutOff(status), status);
  for (const { refusals } of writers) for (const refusal of refusals) assert.ok(!cutOff(" " + refusal), refusal);
  expectProjectMatches(project, root, writers);
});
