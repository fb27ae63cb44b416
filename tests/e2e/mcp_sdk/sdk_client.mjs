// Drives `plumewise mcp serve` with the protocol's official TypeScript client:
//   node sdk_client.mjs <plumewise binary> <project folder> stdio|http <stand-in agent program>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [binary, project, transportName, standInAgent] = process.argv.slice(2);

// A skill as real repositories write it, in the project's skills folder.
const DOCUMENT =
  "---\nname: greeter\ndescription: >\n  Greets people\n  warmly\nmetadata:\n  owner: team\n---\n# Greeter\n\nSay hello.\n";
mkdirSync(join(project, "skills", "greeter"), { recursive: true });
writeFileSync(join(project, "skills", "greeter", "SKILL.md"), DOCUMENT);

// Where --skills-dir and its value stand must not change what a tool answers.
const ORDERS = [
  { before: [], after: [] },
  { before: ["--skills-dir", "skills"], after: [] },
  { before: ["--skills-dir=skills"], after: [] },
  { before: [], after: ["--skills-dir", "skills"] },
  { before: [], after: ["--skills-dir=skills"] },
];

function stdioTransport({ before, after, cwd = project }) {
  const transport = new StdioClientTransport({
    command: binary,
    args: [...before, "mcp", "serve", "--transport", "stdio", ...after],
    cwd,
    env: { ...process.env },
    stderr: "inherit",
  });
  return { transport, stop: () => {}, serverOut: () => "" };
}

async function freePort() {
  const probe = createServer().listen(0, "127.0.0.1");
  await once(probe, "listening");
  const { port } = probe.address();
  probe.close();
  return port;
}

// Starts the server in the background and connects once it logs that it listens.
async function httpTransport({ before, after, cwd = project }) {
  const port = await freePort();
  const server = spawn(binary, [...before, "mcp", "serve", "--port", String(port), ...after], {
    cwd,
    env: { ...process.env, PLUMEWISE_LOG: "plumewise::mcp=info" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  // Without a Ctrl-C handler of its own, the server lives until it is stopped, failure or not.
  process.on("exit", () => server.kill("SIGTERM"));
  let out = "";
  server.stdout.on("data", (chunk) => (out += chunk));
  const listening = new Promise((resolve, reject) => {
    server.once("exit", (code) => reject(new Error(`mcp serve ended with ${code} before listening`)));
    createInterface({ input: server.stderr }).on("line", (line) => {
      process.stderr.write(line + "\n");
      if (line.includes("MCP server listening on ")) resolve();
    });
  });
  await listening;
  return {
    transport: new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`)),
    stop: () => server.kill("SIGTERM"),
    serverOut: () => out,
  };
}

const transports = { stdio: stdioTransport, http: httpTransport };
assert.ok(transports[transportName], `unknown transport ${transportName}`);

// A connected client; lines of the stream that are not protocol messages land in `streamErrors`.
async function connect(order) {
  const { transport, stop, serverOut } = await transports[transportName](order);
  const client = new Client({ name: "plumewise-interop-test", version: "1.0.0" });
  const streamErrors = [];
  client.onerror = (error) => streamErrors.push(error.message);
  await client.connect(transport);
  return { client, streamErrors, serverOut, stop };
}

const session = await connect(ORDERS[0]);
const { client } = session;
const { tools } = await client.listTools();
assert.equal(tools.length, 22);
for (const tool of tools) assert.equal(tool.inputSchema.type, "object", tool.name);
assert.ok(!tools.some((tool) => tool.name === "plumewise_skill_add"));
const status = tools.find((tool) => tool.name === "plumewise_optimization_status");
assert.ok(!("watch" in status.inputSchema.properties), JSON.stringify(status.inputSchema));

const doctor = await client.callTool({ name: "plumewise_cli_doctor", arguments: {} });
assert.equal(doctor.isError, false);
assert.equal(doctor.content[0].type, "text");
assert.match(doctor.content[0].text, /^Plumewise Doctor\n/);

await assert.rejects(
  client.callTool({ name: "plumewise_skill_add", arguments: { source: "x" } }),
  (error) => error.code === -32005 && /mutates state and is disabled/.test(error.message),
);

// A tool's own failure reaches the agent as its result, with the cause and the exit status.
const missing = await client.callTool({ name: "plumewise_skill_read", arguments: { "skill-id": "nosuch" } });
assert.equal(missing.isError, true);
assert.equal(missing.content.length, 1);
assert.ok(missing.content[0].text.startsWith("Error: Skill 'nosuch' not found\n\nSearched locations:\n"), missing.content[0].text);
assert.ok(missing.content[0].text.endsWith("\nexit status: 1\n"), missing.content[0].text);
const schemaFailures = [
  [{}, "Error: MCP_ARG_VALIDATION_FAILED: missing required argument '--skill-id'\nexit status: 1\n"],
  [{ "skill-id": ["a", "b"] }, "Error: MCP_ARG_VALIDATION_FAILED: invalid value type for '--skill-id': expected String\nexit status: 1\n"],
];
for (const [args, text] of schemaFailures) {
  const refused = await client.callTool({ name: "plumewise_skill_read", arguments: args });
  assert.equal(refused.isError, true, JSON.stringify(args));
  assert.deepEqual(refused.content, [{ type: "text", text }]);
}

// The same document whichever way the option is written, and only protocol messages on the stream.
const texts = [];
for (const order of ORDERS) {
  const current = order === ORDERS[0] ? session : await connect(order);
  const read = await current.client.callTool({ name: "plumewise_skill_read", arguments: { "skill-id": "greeter" } });
  assert.equal(read.isError, false, JSON.stringify(order));
  texts.push(read.content[0].text);
  await current.client.close();
  current.stop();
  assert.deepEqual(current.streamErrors, [], JSON.stringify(order));
  assert.ok(!current.serverOut().includes("Say hello."), current.serverOut());
}
// The server's --skills-dir is the tool's, with the warning the command line gives for it.
const OVERRIDE =
  "[WARNING] --skills-dir overrides the project installation directory for this invocation; use the same override " +
  "for later project commands\n";
texts.forEach((text, at) => assert.equal(text, (at === 0 ? "" : OVERRIDE) + DOCUMENT, JSON.stringify(ORDERS[at])));

// A folder the server was started with, before or after `serve`, and the global folder outside
// any project: every tool runs against it, as the command typed with the same option does.
const VISITOR = "---\nname: visitor\ndescription: Visits other folders\n---\n# Visitor\n";
const elsewhere = join(project, "..", "elsewhere");
const globalSkills = join(process.env.XDG_CONFIG_HOME, "plumewise", "skills");
const outside = process.env.HOME;
for (const folder of [elsewhere, globalSkills]) {
  mkdirSync(join(folder, "visitor"), { recursive: true });
  writeFileSync(join(folder, "visitor", "SKILL.md"), VISITOR);
}
const SERVED = [
  { before: ["--skills-dir", elsewhere], after: [], folder: elsewhere },
  { before: [], after: ["--skills-dir", elsewhere], folder: elsewhere },
  { before: ["--global"], after: [], cwd: outside, folder: globalSkills },
  { before: [], after: ["--global"], cwd: outside, folder: globalSkills },
];
for (const order of SERVED) {
  const shown = JSON.stringify(order);
  const current = await connect(order);
  const read = await current.client.callTool({ name: "plumewise_skill_read", arguments: { "skill-id": "visitor" } });
  assert.equal(read.isError, false, `${shown}: ${read.content[0].text}`);
  assert.ok(read.content[0].text.endsWith(VISITOR), `${shown}: ${read.content[0].text}`);
  const own = await current.client.callTool({ name: "plumewise_skill_read", arguments: { "skill-id": "greeter" } });
  assert.equal(own.isError, true, `${shown}: the project's skill is not in the folder served`);
  const served = await current.client.callTool({ name: "plumewise_cli_doctor", arguments: {} });
  assert.ok(served.content[0].text.includes(`Skills directory found: ${order.folder}\n`), `${shown}: ${served.content[0].text}`);
  await current.client.close();
  current.stop();
}

// A call the client gives up (its time-out sends the protocol's cancellation) holds up nothing:
// a rebuild against an embeddings endpoint that never answers, then a listing at once.
const hung = createServer((socket) => socket.on("data", () => {})).listen(0, "127.0.0.1");
await once(hung, "listening");
const stalled = join(project, "..", "stalled");
mkdirSync(join(stalled, "skills", "slow"), { recursive: true });
writeFileSync(join(stalled, "skills", "slow", "SKILL.md"), "---\nname: slow\ndescription: Waits\n---\n# Slow\n");
writeFileSync(
  join(stalled, "skill-project.toml"),
  `[tool.plumewise]\nskills_directory = "skills"\n[tool.plumewise.embedding]\n` +
    `openai_base_url = "http://127.0.0.1:${hung.address().port}/"\nembedding_model = "test-model"\n`,
);
process.env.OPENAI_API_KEY = "sk-e2e";
const waiting = await connect({ before: [], after: ["--enable-write"], cwd: stalled });
await assert.rejects(
  waiting.client.callTool({ name: "plumewise_index_rebuild", arguments: {} }, undefined, { timeout: 500 }),
  (error) => /timed out/i.test(error.message),
);
const started = Date.now();
const listed = await waiting.client.callTool({ name: "plumewise_skill_list", arguments: {} });
const took = Date.now() - started;
assert.equal(listed.isError, false, listed.content[0].text);
assert.match(listed.content[0].text, /\bslow\b/);
assert.ok(took < 2000, `the listing after a cancelled call took ${took} ms`);
await waiting.client.close();
waiting.stop();
hung.close();

// Over standard input/output a cancelled agent run ends its agents, which run in job groups of
// their own, as Ctrl-C ends them: here an eval whose agent waits beside a child of its own.
if (transportName === "stdio") {
  const agents = join(project, "..", "agents");
  mkdirSync(join(agents, "bin"), { recursive: true });
  mkdirSync(join(agents, "scenarios"), { recursive: true });
  copyFileSync(standInAgent, join(agents, "bin", "claude"));
  chmodSync(join(agents, "bin", "claude"), 0o755);
  const childPid = join(agents, "child.pid");
  writeFileSync(join(agents, "scenarios", "default"), `stdin all\ngrandchild 60000 ${childPid}\nsleep 60000\n`);
  process.env.PATH = `${join(agents, "bin")}:${process.env.PATH}`;
  process.env.FAKE_AGENT_SCENARIO = join(agents, "scenarios");
  const evaluated = join(project, "..", "evaluated");
  mkdirSync(evaluated, { recursive: true });
  writeFileSync(
    join(evaluated, "skill-project.toml"),
    `[metadata]\nid = "deploy"\n\n[tool.plumewise]\nskills_directory = "skills"\n\n[tool.plumewise.eval]\nprompts = "prompts.csv"\n`,
  );
  writeFileSync(join(evaluated, "prompts.csv"), "id,prompt,should_trigger,tags\nc1,x,false,\n");
  const evaluating = await connect({ before: [], after: ["--enable-write"], cwd: evaluated });
  const abandon = new AbortController();
  const run = evaluating.client.callTool(
    { name: "plumewise_eval_run", arguments: { agent: "claude", "no-isolation": true, "output-dir": "out" } },
    undefined,
    { signal: abandon.signal, timeout: 120000 },
  );
  // The pid file is the agent's first act.
  while (!existsSync(childPid) || readFileSync(childPid, "utf8") === "") await new Promise((done) => setTimeout(done, 20));
  abandon.abort();
  await assert.rejects(run);
  const child = Number(readFileSync(childPid, "utf8"));
  const alive = () => {
    try {
      process.kill(child, 0);
      return true;
    } catch {
      return false;
    }
  };
  const giveUp = Date.now() + 10000;
  while (alive() && Date.now() < giveUp) await new Promise((done) => setTimeout(done, 20));
  assert.ok(!alive(), "the cancelled run's agent left its child running");
  const next = await evaluating.client.callTool({ name: "plumewise_skill_list", arguments: {} });
  assert.equal(next.isError, false, next.content[0].text);
  await evaluating.client.close();
  evaluating.stop();
}

console.log(`interop over ${transportName}: ${tools.length} tools, read tool answered, failures as results, write tool refused`);
