/*
 * Holds the fixed texts sent to the optimizer: the system prompt, the starting strategy and the
 * JSON schemas its replies are validated against. The system prompt describes what apply_edit
 * does, including append stopping before the protected region, the white-space fallback and the
 * refusal of protected targets, so a change in one needs the other. The schemas likewise have to
 * agree with the member names the prompts ask for and the reply readers look up.
 */
#include "plumewise/agents/skillopt/optimizer/prompt_texts.hpp"

namespace plumewise::agents::skillopt::optimizer {

// The example asks for the object the edits schema validates, so that an obedient first reply
// does not cost a retry.
const std::string_view kSystemPrompt =
    R"(You are an optimizer improving a SKILL.md document that an AI agent reads before executing tasks.

CONTEXT
-------
The skill document guides the agent's behavior at runtime. Your goal is to edit it so the agent
performs better on future tasks as measured by the evaluation suite.

INPUT
-----
You receive:
- The current SKILL.md text.
- A task trajectory (agent stdout and structured trace) from a single rollout.
- A score in [0, 1] reflecting how well the agent performed on that rollout.

OUTPUT FORMAT
-------------
Return a JSON object whose "edits" member is an array of edit objects matching the Patch schema:

{
  "edits": [
    {
      "op": "replace" | "insert_after" | "append" | "delete",
      "target": "<verbatim anchor copied from the current skill text>",
      "content": "<replacement or insertion text>",
      "impact": <0.0–1.0>
    },
    ...
  ]
}

Field descriptions:
- "op": The edit operation. "append" inserts at the end of the editable region (before the
  protected section). "insert_after" inserts immediately after the target anchor. "replace"
  substitutes the target with content. "delete" removes the target (content is ignored).
- "target": An exact verbatim anchor string copied from the current skill text. Whitespace-
  normalized matching is a fallback, not a license to paraphrase — always copy the anchor
  verbatim from the skill text.
- "content": The new text for insert/replace operations. Omit or use "" for "delete".
- "impact": A float in [0.0, 1.0] indicating the estimated importance of this edit.

ANCHOR RULE
-----------
Anchors MUST be copied verbatim from the current skill text. Do not paraphrase, summarize, or
reconstruct an anchor from memory. If you cannot find a suitable verbatim anchor, use "append"
to add new content at the end of the editable region instead.

PROTECTED REGION
----------------
Do NOT read, reference, or edit any text inside the protected region:

  <!-- SKILLOPT:PROTECTED:BEGIN -->
  ...
  <!-- SKILLOPT:PROTECTED:END -->

All edit operations targeting text inside the protected region will be rejected. Use "append"
or "insert_after" to add content outside the protected region instead.
)";

// Only a starting value: strategy text is passed to the prompt builders separately from the system
// prompt, so it can be revised while the scaffold stays fixed.
const std::string_view kInitialStrategy =
    R"(1. Diagnose the single most impactful failure first; do not try to fix everything at once.
2. Prefer adding a general rule over special-casing one task.
3. Keep the skill concise — prefer editing existing text over appending new sections.
)";

// Only "op" and "impact" are required, since an append has no target and a delete needs no
// content. Any string passes as "op" here; it is matched against the four operation names later,
// in edit_from_json. Both bounds of "impact" are inclusive, so 0 and 1 are valid.
const std::string_view kEditsSchema = R"({
  "type": "object",
  "required": ["edits"],
  "properties": {
    "edits": {
      "type": "array",
      "items": {
        "type": "object",
        "required": ["op", "impact"],
        "properties": {
          "op": {"type": "string"},
          "target": {"type": "string"},
          "content": {"type": "string"},
          "impact": {"type": "number", "minimum": 0, "maximum": 1}
        }
      }
    }
  }
})";

// The member name must stay the one protected_region_prompt asks for, or a reply that follows the
// prompt would fail validation. An empty string satisfies this schema, and the soft character cap
// is stated in the prompt alone.
const std::string_view kProtectedRegionSchema = R"({
  "type": "object",
  "required": ["protected_region"],
  "properties": {
    "protected_region": {"type": "string"}
  }
})";

// Pairs with meta_strategy_prompt, which names the same "strategy" member in its closing
// instruction.
const std::string_view kStrategySchema = R"({
  "type": "object",
  "required": ["strategy"],
  "properties": {
    "strategy": {"type": "string"}
  }
})";

// Both members are strings, so swapping them would still compile; the system prompt comes first,
// the strategy second.
OptimizerPrompts optimizer_system_prompt() {
    return {std::string(kSystemPrompt), std::string(kInitialStrategy)};
}

}  // namespace plumewise::agents::skillopt::optimizer
