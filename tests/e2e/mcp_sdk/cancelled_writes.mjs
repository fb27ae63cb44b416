// A write call the client cancels over standard input/output ends as a failure ends: the next
// call is answered at once, the next write is not refused as busy and the project is as before.
//   node cancelled_writes.mjs <plumewise binary> <project folder>
import assert from "node:assert/strict";
import { once } from "node:events";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, relative } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, scratch] = process.argv.slice(2);
// Far below the transfers' 60 s no-data limit, so that a transfer nobody wakes fails the test.
const NEXT_CALL_DEADLINE_MS = 20000;

// Answers every request with the start of its body and then nothing more: an embeddings endpoint
// or a ZIP download that hangs mid-way. Each request held is announced to whoever waits for one,
// with the moment its connection closes; only the program can close it.
const heldWaiters = [];
const held = [];
const hanging = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": "65536" });
  response.write(Buffer.alloc(512, "P"));
  held.push(response);
  const closed = new Promise((ended) => request.socket.once("close", ended));
  heldWaiters.splice(0).forEach((wake) => wake({ url: request.url, closed }));
});
hanging.listen(0, "127.0.0.1");
await once(hanging, "listening");
const base = `http://127.0.0.1:${hanging.address().port}`;
const nextHeldRequest = () => new Promise((wake) => heldWaiters.push(wake));

function writeSkill(folder, name) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "SKILL.md"), `---\nname: ${name}\ndescription: The ${name} skill\n---\n# ${name}\n`);
}

// Every file of the project but the state folders, by path: what a cancelled call must leave alone.
function snapshot(root) {
  const files = {};
  const walk = (folder) => {
    for (const entry of readdirSync(folder)) {
      if (entry === ".plumewise") continue;
      const path = join(folder, entry);
      if (statSync(path).isDirectory()) walk(path);
      else files[relative(root, path)] = readFileSync(path, "utf8");
    }
  };
  walk(root);
  return files;
}

process.env.OPENAI_API_KEY = "sk-e2e";
const extra = join(scratch, "extra");
writeSkill(extra, "extra");

const CASES = [
  { name: "index rebuild against an endpoint that holds its answer", tool: "plumewise_index_rebuild", arguments: {} },
  {
    name: "skill add from a ZIP download that stops mid-way",
    tool: "plumewise_skill_add",
    arguments: { source: `${base}/late.zip` },
  },
];

for (const [index, row] of CASES.entries()) {
  const project = join(scratch, `cancelled-${index}`);
  writeSkill(join(project, "skills", "present"), "present");
  writeFileSync(
    join(project, "skill-project.toml"),
    `[tool.plumewise]\nskills_directory = "skills"\n[tool.plumewise.embedding]\n` +
      `openai_base_url = "${base}/v1"\nembedding_model = "test-model"\n`,
  );
  // A first change, so that the lock and the manifest's dependencies exist before the cancelled call.
  writeSkill(join(scratch, `first-${index}`), "first");
  const transport = new StdioClientTransport({
    command: binary,
    args: ["mcp", "serve", "--transport", "stdio", "--enable-write"],
    cwd: project,
    env: { ...process.env },
    stderr: "inherit",
  });
  const client = new Client({ name: "plumewise-cancel-test", version: "1.0.0" });
  await client.connect(transport);
  const first = await client.callTool({ name: "plumewise_skill_add", arguments: { source: join(scratch, `first-${index}`), "no-reindex": true } });
  assert.equal(first.isError, false, `${row.name}: ${first.content[0].text}`);
  const before = snapshot(project);

  const abandon = new AbortController();
  const holding = nextHeldRequest();
  const call = client.callTool({ name: row.tool, arguments: row.arguments }, undefined, {
    signal: abandon.signal,
    timeout: 120000,
  });
  const request = await holding;
  abandon.abort();
  await assert.rejects(call);
  // The transfer ends with the call, long before its no-data limit.
  let waited;
  const deadline = new Promise((late) => (waited = setTimeout(late, NEXT_CALL_DEADLINE_MS, "open")));
  assert.equal(await Promise.race([request.closed.then(() => "closed"), deadline]), "closed", `${row.name}: ${request.url}`);
  clearTimeout(waited);

  const listed = await client.callTool({ name: "plumewise_skill_list", arguments: {} }, undefined, {
    timeout: NEXT_CALL_DEADLINE_MS,
  });
  assert.equal(listed.isError, false, `${row.name}: ${listed.content[0].text}`);
  assert.match(listed.content[0].text, /\bfirst\b/, row.name);
  assert.deepEqual(snapshot(project), before, `${row.name}: the cancelled call changed the project`);

  const added = await client.callTool({ name: "plumewise_skill_add", arguments: { source: extra, "no-reindex": true } }, undefined, {
    timeout: NEXT_CALL_DEADLINE_MS,
  });
  assert.equal(added.isError, false, `${row.name}: ${added.content[0].text}`);
  await client.close();

  // The server has ended, and with it anything the cancelled call could still have done.
  const after = snapshot(project);
  assert.ok(readFileSync(join(project, "skills.lock"), "utf8").includes('id = "extra"'), row.name);
  assert.ok(!readFileSync(join(project, "skills.lock"), "utf8").includes("late"), row.name);
  assert.deepEqual(
    Object.keys(after).filter((path) => !path.startsWith(join("skills", "extra"))).sort(),
    Object.keys(before).sort(),
    `${row.name}: files came or went beside the added skill`,
  );
}

held.forEach((response) => response.destroy());
hanging.close();
console.log(`cancelled writes: ${CASES.length} cases ended, the next calls answered and the projects kept`);
