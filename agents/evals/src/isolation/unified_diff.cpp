/*
 * Produces a unified diff of two texts. The texts are cut into line views, the dtl library turns
 * these into an edit script, and unified_diff walks that script once, grouping nearby changes into
 * hunks for write_hunk to print. The views point into the caller's texts, which must outlive the
 * edits; only the output string owns its bytes.
 */
#include "plumewise/agents/evals/isolation/unified_diff.hpp"

#include <vector>

#include <dtl/dtl.hpp>

namespace plumewise::agents::evals::isolation {

namespace {

// Kept lines shown on either side of a change. Two changes share a hunk when at most twice this
// many kept lines lie between them.
constexpr std::size_t kContext = 3;

/// Lines with their line ends; a last line without one is kept as it is.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Keeping the line end in the view makes "a" and "a\n" different lines, so a change in the
        // final line end alone still shows up. Empty text gives no lines at all.
        const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

// The value of each operation is the very character that marks its line in the output.
enum class Op : char { Keep = ' ', Remove = '-', Add = '+' };

struct Edit {
    Op op;
    std::string_view line;
};

/// The edit script, each run of changes written removals first, as unified diffs show them.
std::vector<Edit> edit_script(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after) {
    dtl::Diff<std::string_view, std::vector<std::string_view>> diff(before, after);
    // A mode that compose reads, so it has to be set first.
    diff.onHuge();
    diff.compose();
    std::vector<Edit> edits;
    std::vector<Edit> added;
    // Additions wait in `added` while removals pass straight through; the next common line
    // releases them. The sequence +x -a +y -b thus becomes -a -b +x +y.
    for (const auto& [line, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_ADD) {
            added.push_back({Op::Add, line});
            continue;
        }
        if (info.type == dtl::SES_COMMON) {
            edits.insert(edits.end(), added.begin(), added.end());
            added.clear();
        }
        edits.push_back({info.type == dtl::SES_DELETE ? Op::Remove : Op::Keep, line});
    }
    // Changes at the very end have no common line after them to release the additions.
    edits.insert(edits.end(), added.begin(), added.end());
    return edits;
}

std::string range(std::size_t first, std::size_t count) {
    if (count == 0) return std::to_string(first == 0 ? 0 : first - 1) + ",0";
    return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

/// One hunk over edits [from, to): its header, then each line marked.
void write_hunk(std::string& out, const std::vector<Edit>& edits, std::size_t from, std::size_t to,
                std::size_t before_line, std::size_t after_line) {
    std::size_t before_count = 0;
    std::size_t after_count = 0;
    // The header precedes the lines and needs both counts, hence two passes. A kept line counts on
    // both sides.
    for (std::size_t i = from; i < to; ++i) {
        if (edits[i].op != Op::Add) ++before_count;
        if (edits[i].op != Op::Remove) ++after_count;
    }
    out += "@@ -" + range(before_line, before_count) + " +" + range(after_line, after_count) + " @@\n";
    for (std::size_t i = from; i < to; ++i) {
        out += static_cast<char>(edits[i].op);
        out += edits[i].line;
        if (!edits[i].line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
    }
}

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after, std::string_view before_label,
                         std::string_view after_label) {
    if (before == after) return "";
    const std::vector<Edit> edits = edit_script(lines_of(before), lines_of(after));
    std::string out = "--- " + std::string(before_label) + "\n+++ " + std::string(after_label) + "\n";
    std::size_t i = 0;
    std::size_t before_line = 1;  // the line numbers at edits[i]
    std::size_t after_line = 1;
    while (i < edits.size()) {
        std::size_t change = i;
        while (change < edits.size() && edits[change].op == Op::Keep) ++change;
        if (change == edits.size()) break;
        // Steps back up to three kept lines, but not past i, where the previous hunk ended.
        const std::size_t start = change - std::min(kContext, change - i);
        // Edits from i to start are all kept lines, so both line numbers move on by the same
        // amount.
        const std::size_t hunk_before = before_line + (start - i);
        const std::size_t hunk_after = after_line + (start - i);
        // Extend over changes whose gap of kept lines is at most twice the context.
        std::size_t end = change;
        while (true) {
            while (end < edits.size() && edits[end].op != Op::Keep) ++end;
            std::size_t kept = end;
            while (kept < edits.size() && edits[kept].op == Op::Keep) ++kept;
            // A gap of 6 kept lines joins two changes in one hunk; a gap of 7 ends it after 3,
            // leaving 4, of which the next hunk takes 3 as its lead. Kept lines that reach the end
            // of the script also close the hunk.
            if (kept == edits.size() || kept - end > 2 * kContext) {
                end = std::min(end + kContext, kept);
                break;
            }
            end = kept;
        }
        write_hunk(out, edits, start, end, hunk_before, hunk_after);
        // Counts from i rather than start, so that kept lines skipped before the hunk still move
        // the line numbers.
        for (std::size_t k = i; k < end; ++k) {
            if (edits[k].op != Op::Add) ++before_line;
            if (edits[k].op != Op::Remove) ++after_line;
        }
        i = end;
    }
    return out;
}

}  // namespace plumewise::agents::evals::isolation
