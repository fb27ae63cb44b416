// Reports of the scorecard command over a small claude run: one card written as a page, and two
// saved cards of the same benchmark rendered together with their Progress charts.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

const METRICS = `suites = ["suite"]
[[metric]]
name = "trigger"
kind = "check_rate"
checks = ["skill_invoked"]
min_rate = 0.5
[[metric]]
name = "tools"
kind = "tool_calls_p95"
max = 4
`;

/// A case id with hyphens, long enough that a narrow window cannot show its row whole.
export const LONG_CASE_ID = "greet-bob-in-the-morning-and-then-again-in-the-evening";

function trial(commands, checks) {
  return { trial_id: 1, status: checks.every((c) => c.passed) ? "passed" : "failed", command_count: commands,
           check_results: checks };
}

/// Writes the run, the suite and three reports into `home`, which the caller removes: report.html
/// (one card), progress.html (two cards) and their folder; returns `home`.
export function makeReports(binary, home) {
  const run = path.join(home, "runs", "2026-03-01T09-05-00Z", "claude");
  write(path.join(run, "summary.json"), JSON.stringify({
    suite_pass: false, agent: "claude", model: "m1", total_cases: 3, passed: 2, failed: 1, run_dir: run,
    skill_project_root: "/project",
    cases: [
      { id: "c1", status: "passed", trials: [trial(3, [{ check_name: "skill_invoked", passed: true }])] },
      { id: "c2<&>\"'", status: "failed", trials: [trial(5, [{ check_name: "skill_invoked", passed: false }])] },
      { id: LONG_CASE_ID, status: "passed", trials: [trial(2, [{ check_name: "skill_invoked", passed: true }])] },
    ],
  }));
  // The judge answered inside a fenced block, which it accepts; the report shows that answer too.
  const reply = { criteria: [{ name: "depth", answer: 4, reasoning: "fenced reasoning shown" }] };
  write(path.join(run, "c1", "trial-1", "judgments.json"), JSON.stringify([{
    schema: "tarnex.judgment/1", judge: "quality", judge_hash: "a".repeat(64), cache_key: "k",
    identity: { model: "judge-model", endpoint_host: "127.0.0.1:9", temperature: 0.0, max_tokens: 4096 },
    attempts: [{ kind: "validation", request: {}, response_text: "```json\n" + JSON.stringify(reply) + "\n```" }],
    scores: { overall: 0.75, depth: 0.75 }, usage: { input: 10, output: 4, total: 14 }, judged_at: "2026-03-01T09:10:00Z",
  }]));
  write(path.join(home, "suite", "checks.toml"), "");
  write(path.join(home, "suite", "prompts.csv"), "id,prompt\nc1,hi\n");
  write(path.join(home, "m.toml"), METRICS);
  const scorecard = (...args) =>
    execFileSync(binary, ["eval", "scorecard", ...args], { cwd: home, env: { ...process.env, HOME: home } });
  scorecard("--root", "runs", "--metrics", "m.toml", "--no-fail", "--format", "html", "-o", "report.html");
  const card = JSON.parse(scorecard("--root", "runs", "--metrics", "m.toml", "--no-fail", "--json").toString());
  write(path.join(home, "a.json"), JSON.stringify({ ...card, generated_at: "2026-03-01T10:00:00Z" }));
  card.metrics[0].rate = 0.25;
  card.metrics[0].verdict = "BELOW THRESHOLD";
  write(path.join(home, "b.json"), JSON.stringify({ ...card, generated_at: "2026-03-02T10:00:00Z" }));
  scorecard("--format", "html", "--from", "a.json", "--from", "b.json", "-o", "progress.html");
  const page = readFileSync(path.join(home, "report.html"), "utf8");
  write(path.join(home, "dark.html"), page.replace('<html lang="en">', '<html lang="en" data-theme="dark">'));
  return home;
}
