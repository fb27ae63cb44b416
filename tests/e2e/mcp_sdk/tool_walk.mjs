// Calls every tool of `plumewise mcp serve --transport stdio --enable-write` once, with its
// smallest valid arguments, through the protocol's official TypeScript client, in a project whose
// index the fake embeddings endpoint fills:
//   node tool_walk.mjs <plumewise binary> <project folder> <fake_embeddings binary>
// Whatever a command prints must reach its tool result: the client reports each line of the
// server's standard output that is not a protocol message as an error, and none may come.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, writeFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [binary, project, fakeEmbeddings] = process.argv.slice(2);

const embeddings = spawn(fakeEmbeddings, ["--mode", "hashed"], { stdio: ["ignore", "pipe", "inherit"] });
process.on("exit", () => embeddings.kill("SIGTERM"));
embeddings.stdout.resume();
const [baseUrl] = await once(createInterface({ input: embeddings.stdout }), "line");

function write(relative, text) {
  mkdirSync(join(project, relative, ".."), { recursive: true });
  writeFileSync(join(project, relative), text);
}
const skill = (name) => `---\nname: ${name}\ndescription: ${name} does one thing\n---\nBody\n`;
write(
  "skill-project.toml",
  `[tool.plumewise]\nskills_directory = "skills"\n[tool.plumewise.embedding]\n` +
    `openai_base_url = "${baseUrl}/"\nembedding_model = "test-model"\n`,
);
for (const name of ["alpha", "beta", "gamma"]) write(`skills/${name}/SKILL.md`, skill(name));
write("src/delta/SKILL.md", skill("delta"));

// A value for each required argument; every other argument is left out.
const required = {
  artifact: join(project, "missing.plumewise.zip"),
  "bundle-id": "team",
  config: join(project, "missing-optimization.toml"),
  from: join(project, "missing.plumewise.zip"),
  name: "local",
  out: join(project, "export"),
  "output-dir": join(project, "runs/out"),
  query: "alpha",
  "repo-type": "local",
  "run-dir": join(project, "runs/missing"),
  "skill-id": "alpha",
  source: join(project, "src/delta"),
  step: 0,
  "url-or-path": join(project, "src"),
};

let serverErr = "";
const transport = new StdioClientTransport({
  command: binary,
  args: ["mcp", "serve", "--transport", "stdio", "--enable-write"],
  cwd: project,
  env: { ...process.env, OPENAI_API_KEY: "sk-e2e" },
  stderr: "pipe",
});
transport.stderr.on("data", (chunk) => (serverErr += chunk));
const client = new Client({ name: "plumewise-tool-walk", version: "1.0.0" });
const streamErrors = [];
client.onerror = (error) => streamErrors.push(error.message);
await client.connect(transport);

const { tools } = await client.listTools();
assert.equal(tools.length, 49);
// The index is filled first, so that the analysis tools have rows to print.
const first = ["plumewise_index_rebuild", "plumewise_analysis_matrix", "plumewise_analysis_cluster"];
const order = [...first, ...tools.map((tool) => tool.name).filter((name) => !first.includes(name))];
const texts = {};
for (const name of order) {
  const tool = tools.find((candidate) => candidate.name === name);
  const args = {};
  for (const argument of tool.inputSchema.required ?? []) {
    assert.ok(argument in required, `${name}: no value for its required argument ${argument}`);
    args[argument] = required[argument];
  }
  try {
    const result = await client.callTool({ name, arguments: args });
    texts[name] = result.content[0].text;
  } catch (error) {
    // A refusal is an answer too; what matters is that the stream stays readable.
    texts[name] = `refused: ${error.message}`;
  }
}
await client.close();
embeddings.kill("SIGTERM");

const report = `server standard error:\n${serverErr}`;
assert.deepEqual(streamErrors, [], report);
assert.equal(
  texts.plumewise_index_rebuild,
  "Found 3 skills to process\nIndex rebuilt: 3 indexed, 0 unchanged, 0 removed, 0 failed\n",
  report,
);
const matrix = texts.plumewise_analysis_matrix;
assert.ok(matrix.startsWith("Calculating pairwise similarities for 3 skills...\n\n" + "=".repeat(80)), matrix);
assert.ok(matrix.includes("\nSimilarity Matrix\n"), matrix);
assert.ok(matrix.endsWith("\n" + "=".repeat(80) + "\n"), matrix);
assert.ok(
  texts.plumewise_analysis_cluster.startsWith(
    "Warning: only 3 skills available, reducing k to 3\nClustering 3 skills into 3 groups...",
  ),
  texts.plumewise_analysis_cluster,
);
assert.ok(!serverErr.includes("Warning: only 3 skills"), report);
console.log(`tool walk over stdio: ${order.length} tools called, every output line a protocol message`);
