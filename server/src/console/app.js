// The console of `plumewise server serve`: plain script, no build step. The pure helpers at the
// top are exported for Node's test runner; the page code below runs only in a browser.
"use strict";

const API_BASE = "/api/v1";
const DESCRIPTION_LIMIT = 80;
const TOAST_MILLISECONDS = 3200;
const TOAST_FADE_MILLISECONDS = 250;
const EM_DASH = "—";

// Ampersand first, so the other references are not escaped twice.
function escapeHtml(value) {
  return String(value ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

// Counts characters, not UTF-16 units, so a description never ends in half a character.
function truncateDescription(text, limit = DESCRIPTION_LIMIT) {
  const characters = Array.from(String(text ?? ""));
  if (characters.length <= limit) return characters.join("");
  return characters.slice(0, limit).join("") + "…";
}

const UPDATE_SUMMARY_PARTS = [
  ["updated", " updated"],
  ["would_update", " updatable"],
  ["up_to_date", " up to date"],
  ["immutable", " pinned"],
  ["error", " failed"],
];

function summarizeUpdateResults(results) {
  const counts = new Map();
  for (const result of results || []) {
    const outcome = result && result.outcome;
    counts.set(outcome, (counts.get(outcome) || 0) + 1);
  }
  const parts = [];
  for (const [outcome, label] of UPDATE_SUMMARY_PARTS) {
    const count = counts.get(outcome) || 0;
    if (count > 0) parts.push(count + label);
  }
  return parts.length > 0 ? parts.join(", ") : "No skills to update";
}

function originLocation(origin) {
  if (!origin || typeof origin !== "object") return "";
  switch (origin.type) {
    case "git":
    case "zip-url":
      return origin.url || "";
    case "local":
      return origin.path || "";
    case "repository":
      return [origin.repo, origin.skill].join("/");
    default:
      return "";
  }
}

function skillPath(id, suffix = "") {
  return API_BASE + "/skills/" + encodeURIComponent(id) + suffix;
}

// Whether a skill stays in the table under the filter text.
function matchesFilter(skill, filterText) {
  const needle = String(filterText || "").trim().toLowerCase();
  if (needle === "") return true;
  const metadata = skill.metadata || {};
  const origin = metadata.origin || {};
  const haystack = [skill.name, skill.id, skill.description, metadata.version, origin.type, originLocation(origin)]
    .map((part) => (part == null ? "" : String(part)))
    .join(" ")
    .toLowerCase();
  return haystack.includes(needle);
}

// The table's rows in id order, whatever order the listing came in; the listing is left as it was.
function sortedById(skills) {
  const id = (skill) => String(skill.id ?? "");
  return [...skills].sort((a, b) => (id(a) < id(b) ? -1 : id(a) > id(b) ? 1 : 0));
}

const STATUS_BADGES = {
  up_to_date: { label: "Up to date", className: "badge-current", showReason: false },
  would_update: { label: "Updatable", className: "badge-updatable", showReason: false },
  immutable: { label: "Pinned", className: "badge-pinned", showReason: true },
  error: { label: "Check failed", className: "badge-failed", showReason: true },
};

if (typeof module !== "undefined" && module.exports) {
  module.exports = {
    escapeHtml,
    truncateDescription,
    summarizeUpdateResults,
    originLocation,
    skillPath,
    matchesFilter,
    sortedById,
  };
}

if (typeof document !== "undefined") {
  startConsole();
}

function startConsole() {
  const state = {
    status: { writable: false, embeddingProvider: false },
    project: null,
    skills: [],
    preflight: new Map(),
    openSkillId: null,
    drawerToken: 0,
    contentCache: {},
  };

  const $ = (id) => document.getElementById(id);
  const show = (element, visible) => {
    element.hidden = !visible;
  };

  // Every answer is read as the envelope; a body that is not JSON counts as none.
  async function request(method, path, body) {
    const options = { method, headers: {} };
    if (body !== undefined) {
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
    const response = await fetch(path, options);
    let envelope = null;
    try {
      envelope = await response.json();
    } catch (_) {
      envelope = null;
    }
    return { ok: response.ok, status: response.status, envelope };
  }

  const errorMessage = (answer) => (answer.envelope && answer.envelope.error && answer.envelope.error.message) || "";
  const succeeded = (answer) => answer.ok && answer.envelope && answer.envelope.success === true;

  function toast(message, kind = "success") {
    const element = document.createElement("div");
    element.className = "toast toast-" + kind;
    element.textContent = message;
    $("toast-container").appendChild(element);
    requestAnimationFrame(() => element.classList.add("visible"));
    setTimeout(() => {
      element.classList.remove("visible");
      setTimeout(() => element.remove(), TOAST_FADE_MILLISECONDS);
    }, TOAST_MILLISECONDS);
  }

  // Fails closed: without a readable status no write control is offered.
  async function loadStatus() {
    try {
      const answer = await request("GET", API_BASE + "/status");
      const data = answer.envelope && answer.envelope.data;
      if (succeeded(answer) && data && typeof data === "object") state.status = data;
    } catch (_) {
      // the fail-closed default stays
    }
  }

  function applyCapabilities() {
    const writable = state.status.writable === true;
    const provider = state.status.embeddingProvider === true;
    show($("readonly-banner"), !writable);
    show($("provider-banner"), !provider);
    show($("install-form"), writable);
    show($("update-all-btn"), writable);
    show($("reindex-btn"), writable && provider);
  }

  async function loadProject() {
    const answer = await request("GET", API_BASE + "/project");
    if (!answer.ok) throw new Error("Project: HTTP " + answer.status);
    if (!answer.envelope || !answer.envelope.success || !answer.envelope.data) {
      throw new Error(errorMessage(answer) || "Failed to load project");
    }
    return answer.envelope.data;
  }

  async function loadSkills() {
    const answer = await request("GET", API_BASE + "/skills");
    if (!answer.ok) throw new Error("Skills: HTTP " + answer.status);
    const data = answer.envelope && answer.envelope.data;
    return answer.envelope && answer.envelope.success && data && Array.isArray(data.skills) ? data.skills : [];
  }

  async function runUpdateCheck() {
    const checked = new Map();
    try {
      const answer = await request("POST", API_BASE + "/skills/update", { check: true });
      const data = answer.envelope && answer.envelope.data;
      if (succeeded(answer) && data && Array.isArray(data.results)) {
        for (const result of data.results) checked.set(result.id, result);
      }
    } catch (_) {
      // an unchecked table shows no status
    }
    state.preflight = checked;
  }

  async function loadAll() {
    show($("loading"), true);
    show($("error"), false);
    show($("content"), false);
    let failure = null;
    try {
      const [project, skills] = await Promise.all([loadProject(), loadSkills()]);
      state.project = project;
      state.skills = skills;
      if (state.status.writable === true) await runUpdateCheck();
    } catch (error) {
      failure = error;
    }
    show($("loading"), false);
    if (failure) {
      state.project = null;
      state.skills = [];
      $("error").textContent = "Error: " + failure.message;
      show($("error"), true);
    }
    show($("content"), true);
    render();
  }

  function keyValueRows(rows) {
    return rows
      .map(([key, value]) => "<tr><td>" + escapeHtml(key) + "</td><td>" + escapeHtml(value) + "</td></tr>")
      .join("");
  }

  function renderMetadata() {
    const metadata = (state.project && state.project.metadata) || {};
    const section = $("metadata-section");
    const present = (key) => metadata[key] !== undefined && metadata[key] !== null;
    if (!present("id") && !present("name") && !present("version")) {
      section.innerHTML = "<h2>[metadata]</h2><p>No metadata</p>";
      return;
    }
    const rows = ["id", "name", "version", "description", "author"].filter(present).map((key) => [key, metadata[key]]);
    section.innerHTML = '<h2>[metadata]</h2><table class="kv-table">' + keyValueRows(rows) + "</table>";
  }

  function renderSkillsDirectory() {
    const directory = (state.project && state.project.skills_directory) || EM_DASH;
    $("skills-dir-section").innerHTML =
      '<h2>[tool.plumewise]</h2><table class="kv-table">' + keyValueRows([["skills_directory", directory]]) + "</table>";
  }

  const orDash = (value) => (value === undefined || value === null || value === "" ? EM_DASH : String(value));

  function locationCell(location) {
    if (location === "") return EM_DASH;
    if (location.startsWith("http")) {
      return (
        '<a href="' + escapeHtml(location) + '" target="_blank" rel="noopener noreferrer" class="location-link">' +
        escapeHtml(location) + "</a>"
      );
    }
    return escapeHtml(location);
  }

  function statusCell(id) {
    const result = state.preflight.get(id);
    const badge = result && STATUS_BADGES[result.outcome];
    if (!badge) return EM_DASH;
    const title = badge.showReason && result.reason ? ' title="' + escapeHtml(result.reason) + '"' : "";
    return '<span class="badge ' + badge.className + '"' + title + ">" + badge.label + "</span>";
  }

  function actionsCell(id) {
    if (state.status.writable !== true) return "";
    const result = state.preflight.get(id);
    let buttons = "";
    if (result && result.outcome === "would_update") {
      buttons += '<button type="button" class="btn btn-update" data-action="update" data-id="' + escapeHtml(id) + '">Update</button>';
    }
    buttons += '<button type="button" class="btn btn-remove" data-action="remove" data-id="' + escapeHtml(id) + '">Remove</button>';
    return buttons;
  }

  function skillRow(skill) {
    const metadata = skill.metadata || {};
    const origin = metadata.origin;
    return (
      '<tr class="skill-row" data-id="' + escapeHtml(skill.id) + '">' +
      "<td>" + escapeHtml(orDash(skill.name)) + "</td>" +
      "<td><code>" + escapeHtml(orDash(skill.id)) + "</code></td>" +
      "<td>" + escapeHtml(orDash(metadata.version)) + "</td>" +
      "<td>" + escapeHtml(orDash(origin && origin.type)) + "</td>" +
      '<td class="location">' + locationCell(originLocation(origin)) + "</td>" +
      '<td class="col-description">' + escapeHtml(orDash(skill.description ? truncateDescription(skill.description) : "")) + "</td>" +
      "<td>" + statusCell(skill.id) + "</td>" +
      '<td class="actions">' + actionsCell(skill.id) + "</td>" +
      "</tr>"
    );
  }

  function renderSkills() {
    const filter = $("search-input").value;
    const shown = sortedById(state.skills).filter((skill) => matchesFilter(skill, filter));
    $("skills-tbody").innerHTML =
      shown.length === 0 ? '<tr><td colspan="8" class="empty">No skills</td></tr>' : shown.map(skillRow).join("");
  }

  function render() {
    renderMetadata();
    renderSkillsDirectory();
    renderSkills();
  }

  async function install(event) {
    event.preventDefault();
    const input = $("install-input");
    const button = $("install-btn");
    const origin = input.value.trim();
    if (origin === "") return;
    input.disabled = true;
    button.disabled = true;
    button.textContent = "Installing…";
    try {
      const answer = await request("POST", API_BASE + "/skills/install", { origin, groups: [] });
      if (answer.status === 201 && answer.envelope && answer.envelope.success) {
        const data = answer.envelope.data || {};
        toast("Installed " + (data.id || origin));
        input.value = "";
        await loadAll();
      } else if (answer.status === 409) {
        toast(errorMessage(answer) || "Skill already installed", "error");
      } else if (answer.status === 403) {
        toast("Read-only — start with --enable-write to install skills", "error");
      } else {
        toast(errorMessage(answer) || "Install failed (HTTP " + answer.status + ")", "error");
      }
    } catch (error) {
      toast("Error: " + error.message, "error");
    } finally {
      input.disabled = false;
      button.disabled = false;
      button.textContent = "Install";
    }
  }

  // One update request (all skills, one skill, or one skill to a chosen version). Returns whether
  // the page was reloaded.
  async function update(body, { button, busyText, failureText }) {
    const idleText = button ? button.textContent : "";
    if (button) {
      button.disabled = true;
      button.textContent = busyText;
    }
    try {
      const answer = await request("POST", API_BASE + "/skills/update", body);
      const data = answer.envelope && answer.envelope.data;
      if (answer.ok && data && Array.isArray(data.results)) {
        toast(summarizeUpdateResults(data.results), answer.envelope.success === true ? "success" : "error");
        return data.results.some((result) => result.outcome === "updated");
      }
      if (answer.status === 403) toast("Read-only — start with --enable-write to update skills", "error");
      else toast(errorMessage(answer) || failureText, "error");
    } catch (error) {
      toast("Error: " + error.message, "error");
    } finally {
      if (button && button.isConnected) {
        button.disabled = false;
        button.textContent = idleText;
      }
    }
    return false;
  }

  async function updateAll() {
    const reload = await update({}, { button: $("update-all-btn"), busyText: "Updating…", failureText: "Update failed" });
    if (reload) await loadAll();
  }

  async function updateOne(id, button) {
    const reload = await update({ skillId: id }, { button, busyText: "Updating…", failureText: "Update failed" });
    if (reload) await loadAll();
  }

  async function applyVersion(id, version, button) {
    if (state.status.writable !== true) {
      toast("Read-only — start with --enable-write to update skills", "error");
      return;
    }
    await update({ skillId: id, version }, { button, busyText: "Applying…", failureText: "Version update failed" });
    await loadAll();
    if (state.skills.some((skill) => skill.id === id)) openDrawer(id);
  }

  async function remove(id) {
    if (!window.confirm('Remove skill "' + id + '"? This deletes it from disk.')) return;
    try {
      const answer = await request("DELETE", skillPath(id));
      if (succeeded(answer)) {
        toast("Removed " + id);
        await loadAll();
      } else if (answer.status === 403) {
        toast("Read-only — start with --enable-write to remove skills", "error");
      } else {
        toast(errorMessage(answer) || "Remove failed", "error");
      }
    } catch (error) {
      toast("Error: " + error.message, "error");
    }
  }

  async function reindex() {
    const button = $("reindex-btn");
    button.disabled = true;
    button.textContent = "Reindexing…";
    try {
      const answer = await request("POST", API_BASE + "/reindex", {});
      const data = answer.envelope && answer.envelope.data;
      if (succeeded(answer) && data) {
        if (data.reindexed) toast("Reindexed " + data.count + " skill" + (data.count === 1 ? "" : "s"));
        else toast(data.reason || "Reindex skipped", "info");
      } else if (answer.status === 403) {
        toast("Read-only — start with --enable-write to reindex", "error");
      } else {
        toast(errorMessage(answer) || "Reindex failed", "error");
      }
    } catch (error) {
      toast("Error: " + error.message, "error");
    } finally {
      button.disabled = false;
      button.textContent = "Reindex";
    }
  }

  // An answer for a drawer that was closed or switched since it was asked for is dropped.
  const drawerStillShows = (token) => token === state.drawerToken;

  function drawerDetails(skill) {
    const metadata = skill.metadata || {};
    const origin = metadata.origin;
    const rows = [
      ["id", skill.id],
      ["name", orDash(skill.name)],
      ["version", orDash(metadata.version)],
      ["author", orDash(metadata.author)],
    ];
    if (origin) {
      rows.push(["origin type", orDash(origin.type)]);
      rows.push(["origin location", orDash(originLocation(origin))]);
    } else {
      rows.push(["origin", EM_DASH]);
    }
    return '<table class="kv-table">' + keyValueRows(rows) + "</table>";
  }

  const VERSION_SECTION =
    '<h3>Version</h3><p id="drawer-versions-note">Loading versions…</p>' +
    '<div class="version-row"><select id="drawer-versions" hidden></select>' +
    '<button type="button" id="drawer-apply" class="btn btn-primary" hidden>Apply</button></div>';

  const CONTENT_SECTION =
    '<h3>SKILL.md</h3><div class="format-toggle">' +
    '<button type="button" class="btn btn-toggle" data-format="raw">Raw</button>' +
    '<button type="button" class="btn btn-toggle" data-format="rendered">Rendered</button></div>' +
    '<pre id="drawer-raw" class="skill-view"></pre><div id="drawer-rendered" class="skill-view" hidden></div>';

  function openDrawer(id) {
    const skill = state.skills.find((candidate) => candidate.id === id);
    if (!skill) return;
    state.drawerToken += 1;
    state.openSkillId = id;
    state.contentCache = {};
    const token = state.drawerToken;
    const origin = (skill.metadata || {}).origin;
    const isRepository = origin && origin.type === "repository";
    $("drawer-title").textContent = skill.name || skill.id;
    $("drawer-body").innerHTML = drawerDetails(skill) + (isRepository ? VERSION_SECTION : "") + CONTENT_SECTION;
    for (const toggle of $("drawer-body").querySelectorAll(".btn-toggle")) {
      toggle.addEventListener("click", () => showFormat(id, toggle.dataset.format, token));
    }
    show($("drawer-backdrop"), true);
    $("drawer").classList.add("open");
    $("drawer").setAttribute("aria-hidden", "false");
    if (isRepository) loadVersions(skill, token);
    showFormat(id, "raw", token);
  }

  function closeDrawer() {
    state.drawerToken += 1;
    state.openSkillId = null;
    state.contentCache = {};
    $("drawer").classList.remove("open");
    $("drawer").setAttribute("aria-hidden", "true");
    show($("drawer-backdrop"), false);
  }

  async function loadVersions(skill, token) {
    const note = $("drawer-versions-note");
    const list = $("drawer-versions");
    const apply = $("drawer-apply");
    try {
      const answer = await request("GET", API_BASE + "/registry/skills/" + encodeURIComponent(skill.id) + "/versions");
      if (!drawerStillShows(token)) return;
      const data = answer.envelope && answer.envelope.data;
      const versions = succeeded(answer) && data && Array.isArray(data.versions) ? data.versions : [];
      if (versions.length === 0) {
        note.textContent = "No other versions available";
        show(list, false);
        show(apply, false);
        return;
      }
      const origin = (skill.metadata || {}).origin || {};
      const current = origin.version || (skill.metadata || {}).version;
      list.innerHTML = versions
        .map((entry) => '<option value="' + escapeHtml(entry.version) + '">' + escapeHtml(entry.version) + "</option>")
        .join("");
      if (versions.some((entry) => entry.version === current)) list.value = current;
      const writable = state.status.writable === true;
      list.disabled = !writable;
      apply.disabled = !writable;
      apply.addEventListener("click", () => applyVersion(skill.id, list.value, apply));
      note.hidden = true;
      show(list, true);
      show(apply, true);
    } catch (error) {
      if (drawerStillShows(token)) note.textContent = "Error loading versions: " + error.message;
    }
  }

  async function showFormat(id, format, token) {
    const raw = $("drawer-raw");
    const rendered = $("drawer-rendered");
    for (const toggle of $("drawer-body").querySelectorAll(".btn-toggle")) {
      toggle.classList.toggle("active", toggle.dataset.format === format);
    }
    show(raw, format === "raw");
    show(rendered, format === "rendered");
    const view = format === "raw" ? raw : rendered;
    if (state.contentCache[format] !== undefined) return;
    state.contentCache[format] = null;  // asked for once per opening
    view.textContent = "Loading…";
    try {
      const answer = await request("GET", skillPath(id, format === "raw" ? "/content" : "/content?format=html"));
      if (!drawerStillShows(token)) return;
      const data = answer.envelope && answer.envelope.data;
      if (!succeeded(answer) || !data) {
        view.textContent = "Error loading content: " + (errorMessage(answer) || answer.status);
        return;
      }
      state.contentCache[format] = data.content;
      if (format === "raw") {
        view.textContent = data.content;
      } else {
        // The server rendered and sanitised this HTML; its links still must not reach back here.
        view.innerHTML = data.content;
        for (const link of view.querySelectorAll("a")) {
          link.setAttribute("target", "_blank");
          link.setAttribute("rel", "noopener noreferrer");
        }
      }
    } catch (error) {
      if (drawerStillShows(token)) view.textContent = "Error: " + error.message;
    }
  }

  function wireControls() {
    $("search-input").addEventListener("input", renderSkills);
    $("install-form").addEventListener("submit", install);
    $("update-all-btn").addEventListener("click", updateAll);
    $("reindex-btn").addEventListener("click", reindex);
    $("drawer-close").addEventListener("click", closeDrawer);
    $("drawer-backdrop").addEventListener("click", closeDrawer);
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && state.openSkillId !== null) closeDrawer();
    });
    $("skills-tbody").addEventListener("click", (event) => {
      const target = event.target;
      const action = target.closest("button[data-action]");
      if (action) {
        event.stopPropagation();
        if (action.dataset.action === "update") updateOne(action.dataset.id, action);
        else remove(action.dataset.id);
        return;
      }
      if (target.closest("a.location-link")) return;
      const row = target.closest("tr.skill-row");
      if (row) openDrawer(row.dataset.id);
    });
  }

  (async () => {
    await loadStatus();
    applyCapabilities();
    wireControls();
    await loadAll();
  })();
}
