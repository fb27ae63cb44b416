// Drives `plumewise mcp serve` with the protocol's official TypeScript client:
//   node sdk_client.mjs <plumewise binary> <project folder> stdio|http
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [binary, project, transportName] = process.argv.slice(2);

function stdioTransport() {
  return new StdioClientTransport({
    command: binary,
    args: ["mcp", "serve", "--transport", "stdio"],
    cwd: project,
    env: { ...process.env },
    stderr: "inherit",
  });
}

async function freePort() {
  const probe = createServer().listen(0, "127.0.0.1");
  await once(probe, "listening");
  const { port } = probe.address();
  probe.close();
  return port;
}

let server;

// Starts the server in the background and connects once it logs that it listens.
async function httpTransport() {
  const port = await freePort();
  server = spawn(binary, ["mcp", "serve", "--port", String(port)], {
    cwd: project,
    env: { ...process.env, PLUMEWISE_LOG: "plumewise::mcp=info" },
    stdio: ["ignore", "inherit", "pipe"],
  });
  // Without a Ctrl-C handler of its own, the server lives until it is stopped, failure or not.
  process.on("exit", () => server.kill("SIGTERM"));
  const listening = new Promise((resolve, reject) => {
    server.once("exit", (code) => reject(new Error(`mcp serve ended with ${code} before listening`)));
    createInterface({ input: server.stderr }).on("line", (line) => {
      process.stderr.write(line + "\n");
      if (line.includes("MCP server listening on ")) resolve();
    });
  });
  await listening;
  return new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`));
}

const transports = { stdio: stdioTransport, http: httpTransport };
assert.ok(transports[transportName], `unknown transport ${transportName}`);

const client = new Client({ name: "plumewise-interop-test", version: "1.0.0" });
await client.connect(await transports[transportName]());

const { tools } = await client.listTools();
assert.equal(tools.length, 22);
for (const tool of tools) assert.equal(tool.inputSchema.type, "object", tool.name);
assert.ok(!tools.some((tool) => tool.name === "plumewise_skill_add"));

const doctor = await client.callTool({ name: "plumewise_cli_doctor", arguments: {} });
assert.equal(doctor.isError, false);
assert.equal(doctor.content[0].type, "text");
assert.match(doctor.content[0].text, /^Plumewise Doctor\n/);

await assert.rejects(
  client.callTool({ name: "plumewise_skill_add", arguments: { source: "x" } }),
  (error) => error.code === -32005 && /mutates state and is disabled/.test(error.message),
);

await client.close();
server?.kill("SIGTERM");
console.log(`interop over ${transportName}: ${tools.length} tools, read tool answered, write tool refused`);
