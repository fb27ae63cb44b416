// Drives `plumewise mcp serve` with the protocol's official TypeScript client:
//   node sdk_client.mjs <plumewise binary> <project folder> stdio
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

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

const transports = { stdio: stdioTransport };
assert.ok(transports[transportName], `unknown transport ${transportName}`);

const client = new Client({ name: "plumewise-interop-test", version: "1.0.0" });
await client.connect(transports[transportName]());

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
console.log(`interop over ${transportName}: ${tools.length} tools, read tool answered, write tool refused`);
