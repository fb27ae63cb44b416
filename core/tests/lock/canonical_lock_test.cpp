/*
 * Holds two readers of a project lock to the same results. `read_canonical_lock` takes only the
 * layout that the lock's writer makes and returns nothing for other text, while
 * `read_lock_records` reads TOML at large and throws on bad input. Sample locks are written and
 * read back both ways, loading is compared across the two routes, and a table of other spellings
 * and a sweep of one-byte edits try the border between them. The canonical reader may decline a
 * text, but what it accepts must equal the TOML reader's records.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lock/canonical_lock.hpp"
#include "lock/lock_document.hpp"
#include "lock_test_support.hpp"
#include "plumewise/core/lock/git_origin_rewrite.hpp"
#include "plumewise/core/lock/lock_loading.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/text_edit.hpp"

namespace plumewise::core::lock {
namespace {

using plumewise::testing::replaced;

// The TOML reader's records of `text`, or its error text.
struct TomlOutcome {
    // Empty when the reader threw, in which case `error` says why.
    std::optional<ProjectLock> lock;
    std::string error;
};

TomlOutcome toml_outcome(std::string_view text) {
    // Only `ServiceError` counts as an outcome. Another kind of exception escapes and fails the
    // test that called this.
    try {
        return {read_lock_records(text), ""};
    } catch (const ServiceError& error) {
        return {std::nullopt, error.what()};
    }
}

// What loading `text` gives: the lock's text as its writer makes it, or the error text.
std::string load_outcome(std::string_view text) {
    // Putting the lock's text and the error text in one string lets two routes be compared with a
    // single equality, refusals included.
    try {
        return ProjectLock::load_text(text).serialize();
    } catch (const ServiceError& error) {
        return error.what();
    }
}

// The same from the TOML reader alone, with the steps that loading adds.
std::string toml_load_outcome(std::string_view text) {
    try {
        // The steps must match those of `ProjectLock::load_text`: read, check the ids, then
        // rewrite the Git origins. If loading gains a step that changes a lock or its error, this
        // helper needs it too, or the comparisons fail.
        ProjectLock lock = read_lock_records(text);
        validate_lock_entry_ids(lock);
        migrate_lock_git_origins(lock.skills);
        return lock.serialize();
    } catch (const ServiceError& error) {
        return error.what();
    }
}

// Gives an entry that is complete enough to write, and callers then overwrite the fields they are
// about. The name is copied from `entry.id` because the parameter `id` has been moved from by
// then.
ProjectLockedSkillEntry canonical_skill(std::string id, model::Origin origin) {
    ProjectLockedSkillEntry entry;
    entry.id = std::move(id);
    entry.name = entry.id;
    entry.origin = std::move(origin);
    entry.resolved.version = "1.0.0";
    return entry;
}

ProjectLock lock_of(std::vector<ProjectLockedSkillEntry> skills) {
    ProjectLock lock = ProjectLock::create();
    lock.skills = std::move(skills);
    return lock;
}

// The parentheses matter: braces would make a string of the two characters with codes 40 and `a`.
const std::string kCommit40(40, 'a');
// Git writes object ids with 40 hex digits for SHA-1 and 64 for SHA-256, and a lock may hold
// either. The second half of this one is in capitals.
const std::string kCommit64 = std::string(32, '0') + std::string(32, 'F');

// Locks whose text the writer makes, each touching forms the others leave out.
std::vector<std::pair<std::string, ProjectLock>> written_locks() {
    std::vector<std::pair<std::string, ProjectLock>> locks;
    locks.emplace_back("empty", ProjectLock::create());
    locks.emplace_back("no program version", ProjectLock{});

    ProjectLockedSkillEntry tagged = canonical_skill("git-tag", model::GitOrigin{"https://h/r.git", model::GitRef::tag("v1")});
    tagged.resolved = {"1.2.0", kCommit40, "sha256-tree-v2:ab"};
    // The same 64-digit commit stands both in the requested ref and, below, in the resolved
    // record.
    ProjectLockedSkillEntry committed = canonical_skill(
        "git-commit", model::GitOrigin{"https://h/r.git", model::GitRef::commit(kCommit64), std::filesystem::path("sub/dir")});
    committed.resolved.commit_hash = kCommit64;
    // Covers an origin with no ref given, a branch, a tag, a commit and a branch with an empty
    // name. The empty name must come back as a branch and not turn into the default ref.
    locks.emplace_back("git origins",
                       lock_of({canonical_skill("git-default", model::GitOrigin{"git@h:r.git"}),
                                canonical_skill("git-branch", model::GitOrigin{"https://h/r.git", model::GitRef::branch("feature/x")}),
                                tagged, committed,
                                canonical_skill("git-empty-branch", model::GitOrigin{"u", model::GitRef::branch("")})}));

    ProjectLockedSkillEntry versioned = canonical_skill("repo-versioned", model::RepositoryOrigin{"team", "skill"});
    // The requirement has a comma and a blank inside its string, which must not be taken for array
    // or layout punctuation.
    versioned.origin = model::RepositoryOrigin{"team", "skill", model::parse_version_requirement(">=1.2, <2")};
    locks.emplace_back("other origins",
                       lock_of({canonical_skill("local", model::LocalOrigin{"../skills/a"}),
                                canonical_skill("local-editable", model::LocalOrigin{"/abs/b", true}),
                                canonical_skill("zip", model::ZipUrlOrigin{"https://h/a.zip?x=1&y=2"}),
                                canonical_skill("repo", model::RepositoryOrigin{"team", "other-name"}), versioned}));

    ProjectLockedSkillEntry root = canonical_skill("root", model::LocalOrigin{"r"});
    root.dependencies = {"child"};
    root.groups = {"docs", "review", "z"};
    ProjectLockedSkillEntry child = canonical_skill("child", model::LocalOrigin{"c"});
    // The largest unsigned 32-bit value. One more, 4294967296, is among the texts that the
    // canonical reader declines further down.
    child.depth = 4294967295U;
    child.parent_skill = "root";
    child.required_by = {"other", "root"};
    // Has `required_by` but no `parent_skill`, and depends on `a` and `b`, which are not in this
    // lock. Reading records does not resolve such names.
    ProjectLockedSkillEntry lone = canonical_skill("lone", model::LocalOrigin{"l"});
    lone.required_by = {"root"};
    lone.dependencies = {"a", "b"};
    lone.depth = 10;
    ProjectLock graph = lock_of({root, child, lone});
    graph.covered_roots = {"root"};
    locks.emplace_back("dependencies", graph);

    ProjectLock bundles = ProjectLock::create();
    // The second pack has no members. The canonical reader must take the form that the writer
    // gives an empty list, although it declines a bundle whose member sections have simply been
    // cut out, as in the `no members` case below.
    bundles.bundles = {{"docs-pack", "2.0.0", "bundles/docs.zip", "e41b", {{"a", "d1", true}, {"b", "d2", false}}},
                       {"empty-pack", "1.0.0", "x", "d", {}}};
    bundles.overrides = {{"a", "local:../mine", "d3"}, {"b", "git:https://h/r.git", "d4"}};
    bundles.covered_roots = {"a", "b", "c"};
    locks.emplace_back("bundles and overrides", bundles);

    // Text the writer escapes, and text beyond ASCII, in every kind of field.
    const std::string odd = "q\"b\\s\bt\tn\nf\fr\rc\x01\x1f\x7f e\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80";
    // `odd` mixes a quote, a backslash, the characters with short escapes, other control bytes,
    // and UTF-8 sequences of two, three and four bytes. The blank after `\x7f` keeps the `e` from
    // being read as part of the hex escape. Ids like this one get through because the test calls
    // the readers directly, without the id check that loading adds.
    ProjectLockedSkillEntry escaped = canonical_skill("scope/" + odd, model::GitOrigin{"https://h/" + odd, model::GitRef::branch(odd), odd});
    escaped.name = odd;
    escaped.resolved = {odd, std::nullopt, odd};
    escaped.groups = {odd, odd + "2"};
    escaped.parent_skill = odd;
    ProjectLock escapes = lock_of({escaped, canonical_skill("path", model::LocalOrigin{"/t/" + odd})});
    escapes.metadata.plumewise_version = odd;
    escapes.covered_roots = {odd};
    escapes.overrides = {{odd, odd, odd}};
    locks.emplace_back("escapes", escapes);
    return locks;
}

TEST(CanonicalLock, ReadsWhatTheWriterWritesAsTheTomlReaderDoes) {
    for (const auto& [name, lock] : written_locks()) {
        const std::string text = lock.serialize();
        // Blank lines are TOML's to skip; a file may gain them at its end or lose its last newline.
        for (const std::string& variant : {text, text + "\n\n", text.substr(0, text.size() - 1), "\n" + text}) {
            // Checked before it is dereferenced, because the canonical reader reports a text it
            // will not take by returning an empty optional and not by throwing.
            const std::optional<ProjectLock> canonical = read_canonical_lock(variant);
            ASSERT_TRUE(canonical) << name << ":\n" << variant;
            const TomlOutcome toml = toml_outcome(variant);
            ASSERT_TRUE(toml.lock) << name << ": " << toml.error;
            EXPECT_EQ(*canonical, *toml.lock) << name;
            // Comparing with the lock that was written, and not just with the other reader, also
            // catches a field that the writer drops or changes, where both readers would agree on
            // the wrong value.
            EXPECT_EQ(*canonical, lock) << name;
        }
    }
}

TEST(CanonicalLock, LoadingChecksIdsAndRewritesTreeUrlsWhicheverWayTheTextIsRead) {
    const ProjectLock bad_id = lock_of({canonical_skill("bad id", model::LocalOrigin{"p"})});
    const ProjectLock tree_url =
        lock_of({canonical_skill("tree", model::GitOrigin{"https://github.com/o/r/tree/main/skills/x"})});
    for (const ProjectLock& lock : {bad_id, tree_url}) {
        const std::string text = lock.serialize();
        // One comment line is enough to make the canonical reader decline, while the records stay
        // the same.
        const std::string hand_written = "# kept by hand\n" + text;
        // These two checks show that the texts take different routes. Without them, equal outcomes
        // could come from one reader having read both.
        ASSERT_TRUE(read_canonical_lock(text));
        ASSERT_FALSE(read_canonical_lock(hand_written));
        EXPECT_EQ(load_outcome(text), load_outcome(hand_written));
    }
    // Only the start of the message is compared, so the reason after the colon can change freely.
    const std::string refusal = load_outcome(bad_id.serialize());
    EXPECT_TRUE(refusal.starts_with("Configuration error: Parse error: skill entry id 'bad id' is invalid: ")) << refusal;
    const ProjectLock migrated = ProjectLock::load_text(tree_url.serialize());
    const auto* git = migrated.skills.at(0).origin.get_if<model::GitOrigin>();
    // Stops the test here if the origin is no longer a Git one, before the pointer is used.
    ASSERT_NE(git, nullptr);
    // The tail `tree/main/skills/x` leaves the URL: the repository part gains `.git`, and
    // `skills/x` becomes the subdirectory.
    EXPECT_EQ(git->url, "https://github.com/o/r.git");
    EXPECT_EQ(git->subdir, std::filesystem::path("skills/x"));
}

// A lock as its writer lays it out, with an escape, text beyond ASCII and an array a line.
const std::string kWrittenText = "covered_roots = [\"s\"]\n\n"
                                 "[metadata]\nversion = \"3.0\"\nplumewise_version = \"1.0\"\n\n"
                                 "[[skills]]\nid = \"s\"\nname = \"s \\\"q\\\" \\u0001 \xC3\xA9\"\ndependencies = []\n"
                                 "groups = [\n    \"a\",\n    \"b\",\n]\ndepth = 0\n\n"
                                 "[skills.origin]\ntype = \"git\"\nurl = \"https://h/r.git\"\n\n"
                                 "[skills.origin.ref]\nbranch = \"main\"\n\n"
                                 "[skills.resolved]\nversion = \"1.0.0\"\ncommit_hash = \"" + kCommit40 + "\"\n\n"
                                 "[[bundles]]\nid = \"b\"\nversion = \"1\"\nartifact = \"a.zip\"\ndigest = \"d\"\n\n"
                                 "[[bundles.members]]\nid = \"m\"\ndigest = \"d\"\noverridable = true\n\n"
                                 "[[overrides]]\nid = \"m\"\norigin = \"o\"\ndigest = \"d\"\n";

// The `from` texts in the cases below are pieces of `kWrittenText`, so a change to its layout has
// to be carried over to them.
std::string edited(std::string_view from, std::string_view to) { return replaced(kWrittenText, from, to); }

// Turns each newline into two bytes, so `a\nb` grows from three bytes to four. Both branches of
// the conditional build a `std::string` because they need a common type.
std::string with_crlf(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(CanonicalLock, HandsEveryOtherSpellingToTheTomlReader) {
    // The unedited text is accepted, so each refusal below is due to its own edit. A case whose
    // edit changed nothing would fail.
    ASSERT_TRUE(read_canonical_lock(kWrittenText));
    // Spans the origin's keys and its `ref` section, so a case can put another type of origin in
    // place without leaving a stray `ref` behind. The case `ref section under a local origin`
    // leaves one on purpose.
    const std::string git_origin = "type = \"git\"\nurl = \"https://h/r.git\"\n\n[skills.origin.ref]\nbranch = \"main\"\n";
    // The string spellings are tried on this value, each replacing the whole key and value.
    const std::string artifact = "artifact = \"a.zip\"";
    // The cases are of three sorts: valid TOML in another layout, such as comments or literal
    // strings; text that is not valid TOML, such as an unterminated string; and well-formed TOML
    // with an unacceptable value, such as a depth of -1. The canonical reader need not tell them
    // apart, since it declines them all and leaves the verdict to the TOML reader. In `raw control
    // character` the literal is split because `\x01b` would be read as a single escape.
    const std::pair<std::string, std::string> cases[] = {
        {"comment line", edited("[metadata]\n", "# kept by hand\n[metadata]\n")},
        {"comment after a value", edited("depth = 0\n", "depth = 0 # a root\n")},
        {"comment after a header", edited("[[skills]]\n", "[[skills]] # one\n")},
        {"reordered keys", edited("id = \"s\"\nname = \"s", "name = \"s")},
        {"reordered metadata",
         edited("version = \"3.0\"\nplumewise_version = \"1.0\"\n", "plumewise_version = \"1.0\"\nversion = \"3.0\"\n")},
        {"metadata last",
         edited("[metadata]\nversion = \"3.0\"\nplumewise_version = \"1.0\"\n\n", "") + "\n[metadata]\nversion = \"3.0\"\n"},
        {"resolved before origin",
         edited("[[bundles]]", "[[skills]]\nid = \"t\"\nname = \"t\"\n[skills.resolved]\nversion = \"1\"\n"
                               "[skills.origin]\ntype = \"local\"\npath = \"p\"\n\n[[bundles]]")},
        {"literal string", edited(artifact, "artifact = 'a.zip'")},
        {"multi-line string", edited(artifact, "artifact = \"\"\"\na.zip\"\"\"")},
        {"multi-line literal string", edited(artifact, "artifact = '''a.zip'''")},
        {"escape \\e", edited(artifact, "artifact = \"a\\e\"")},
        {"escape \\x", edited(artifact, "artifact = \"\\x41\"")},
        {"escape \\U", edited(artifact, "artifact = \"\\U0001F600\"")},
        {"unknown escape", edited(artifact, "artifact = \"\\q\"")},
        {"escaped surrogate", edited(artifact, "artifact = \"\\uD800\"")},
        {"short \\u", edited(artifact, "artifact = \"\\u41\"")},
        {"raw tab", edited(artifact, "artifact = \"a\tb\"")},
        {"raw control character", edited(artifact, "artifact = \"a\x01" "b\"")},
        {"raw delete", edited(artifact, "artifact = \"a\x7f\"")},
        {"invalid UTF-8", edited(artifact, "artifact = \"\xff\"")},
        {"overlong UTF-8", edited(artifact, "artifact = \"\xC0\xAF\"")},
        {"encoded surrogate", edited(artifact, "artifact = \"\xED\xA0\x80\"")},
        {"unterminated string", edited(artifact + "\n", "artifact = \"a.zip\n")},
        {"duplicate key", edited("depth = 0\n", "depth = 0\ndepth = 1\n")},
        {"duplicate table", kWrittenText + "\n[metadata]\nversion = \"3.0\"\n"},
        {"both empty skills and skill sections", edited("covered_roots", "skills = []\ncovered_roots")},
        {"empty members and member sections",
         edited("digest = \"d\"\n\n[[bundles.members]]", "digest = \"d\"\nmembers = []\n\n[[bundles.members]]")},
        {"no members", edited("[[bundles.members]]\nid = \"m\"\ndigest = \"d\"\noverridable = true\n\n", "")},
        {"members inline", edited("digest = \"d\"\n\n[[bundles.members]]\nid = \"m\"\ndigest = \"d\"\noverridable = true\n",
                                  "digest = \"d\"\nmembers = [{ id = \"m\", digest = \"d\" }]\n")},
        {"negative depth", edited("depth = 0", "depth = -1")},
        {"depth past 32 bits", edited("depth = 0", "depth = 4294967296")},
        {"depth with a leading zero", edited("depth = 0", "depth = 01")},
        {"depth with a sign", edited("depth = 0", "depth = +1")},
        {"depth with a separator", edited("depth = 0", "depth = 1_0")},
        {"depth in hex", edited("depth = 0", "depth = 0x1")},
        {"depth as a float", edited("depth = 0", "depth = 0.0")},
        {"depth as a string", edited("depth = 0", "depth = \"0\"")},
        {"boolean as a string", edited("overridable = true", "overridable = \"true\"")},
        {"boolean in capitals", edited("overridable = true", "overridable = True")},
        {"short commit hash", edited("commit_hash = \"" + kCommit40, "commit_hash = \"abc")},
        {"short commit ref", edited("branch = \"main\"", "commit = \"abc\"")},
        {"two ref keys", edited("branch = \"main\"\n", "branch = \"main\"\ntag = \"v\"\n")},
        {"default ref table", edited("branch = \"main\"", "default = {}")},
        {"ref as a string", edited(git_origin, "type = \"git\"\nurl = \"https://h/r.git\"\nref = \"default\"\n")},
        {"ref section under a local origin", edited("type = \"git\"\nurl = \"https://h/r.git\"\n", "type = \"local\"\npath = \"p\"\n")},
        {"unknown origin type", edited("type = \"git\"", "type = \"svn\"")},
        {"origin type by index", edited("type = \"git\"", "type = 0")},
        {"inline origin", edited("depth = 0\n\n[skills.origin]\n" + git_origin,
                                 "depth = 0\norigin = { type = \"git\", url = \"https://h/r.git\" }\n")},
        {"zip URL with credentials", edited(git_origin, "type = \"zip-url\"\nurl = \"https://user:pw@h/a.zip\"\n")},
        {"unparseable version requirement",
         edited(git_origin, "type = \"repository\"\nrepo = \"t\"\nskill = \"s\"\nversion = \"not a version\"\n")},
        {"unknown key", edited("depth = 0\n", "depth = 0\nextra = 1\n")},
        {"unknown section", kWrittenText + "\n[extra]\nkey = 1\n"},
        {"quoted key", edited("\nid = \"s\"", "\n\"id\" = \"s\"")},
        {"dotted key", edited("depth = 0\n", "depth = 0\nresolved.version = \"1\"\n")},
        {"quoted header", edited("[skills.origin]", "[skills.\"origin\"]")},
        {"spaced header", edited("[skills.resolved]", "[ skills.resolved ]")},
        {"no blanks around =", edited("depth = 0", "depth=0")},
        {"two blanks before =", edited("depth = 0", "depth  = 0")},
        {"indented key", edited("depth = 0", "  depth = 0")},
        {"trailing blank", edited("depth = 0\n", "depth = 0 \n")},
        {"blank line holding a blank", edited("\n\n[metadata]", "\n \n[metadata]")},
        {"array spaced inside", edited("covered_roots = [\"s\"]", "covered_roots = [ \"s\" ]")},
        {"array with a trailing comma", edited("covered_roots = [\"s\"]", "covered_roots = [\"s\",]")},
        {"array a line without indent", edited("    \"a\",\n", "\"a\",\n")},
        {"array a line without the last comma", edited("    \"b\",\n]", "    \"b\"\n]")},
        {"array of other values", edited("covered_roots = [\"s\"]", "covered_roots = [1]")},
        {"array nested", edited("covered_roots = [\"s\"]", "covered_roots = [[\"s\"]]")},
        {"CRLF line ends", with_crlf(kWrittenText)},
        {"byte order mark", "\xEF\xBB\xBF" + kWrittenText},
        {"empty text", ""},
        {"legacy format", edited("version = \"3.0\"", "version = \"1.0.0\"")},
        {"legacy lock", "[metadata]\nversion = \"1.0.0\"\n\n[[skills]]\nid = \"a\"\nversion = \"1.0.0\"\n"
                        "source_url = \"https://h/r.git\"\nsource_branch = \"main\"\n"},
        {"unknown format", edited("version = \"3.0\"", "version = \"2.0\"")},
        {"format as a float", edited("version = \"3.0\"", "version = 3.0")},
    };
    for (const auto& [name, text] : cases) {
        // Even broken text must give an empty result here and not an exception, so that the error
        // a user sees comes from the TOML reader.
        EXPECT_FALSE(read_canonical_lock(text)) << name;
        // Shows that loading falls back to the TOML reader: the resulting lock, or the exact error
        // text, is the same as without the canonical reader.
        EXPECT_EQ(load_outcome(text), toml_load_outcome(text)) << name;
    }
}

// Makes an edited lock readable on one line of a failure message. Bytes from 0x20 to 0x7E stay as
// they are, a newline becomes `\n`, and other bytes become `\x` with two hex digits.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Where `char` is signed, the byte 0xC3 is -61, and shifting that would index `kHex` with
        // a negative number. As unsigned it is 195, which gives the digits 12 and 3, shown as
        // `\xC3`.
        const auto byte = static_cast<unsigned char>(c);
        // Tested before the range check, which would otherwise show a newline as `\x0A`.
        if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        } else {
            out += c;
        }
    }
    return out;
}

// Every text one byte away from a written lock (a byte dropped, or one of the bytes that matter
// to TOML put in or over it): where the canonical reader still reads it, the TOML reader reads
// the same records.
TEST(CanonicalLock, ReadsNoEditedTextOtherwiseThanTheTomlReader) {
    // Quote and backslash affect where strings end, the newline ends a line, `#` starts a comment,
    // `[` opens a header or an array, and the comma separates items. `0` can alter a number and
    // `u` an escape. A raw 0x7F is not allowed in TOML strings, and 0xC3 starts a two-byte UTF-8
    // sequence, so it is invalid when no continuation byte follows.
    const std::string_view bytes = "\"\\\n #[,0u\x7f\xC3";
    // Runs one past the last byte so that insertion also covers appending. Each position inside
    // the text gives 23 edits: one drop, eleven insertions and eleven overwrites. At the end only
    // the eleven insertions remain, since there is no byte to drop or overwrite.
    for (std::size_t at = 0; at <= kWrittenText.size(); ++at) {
        std::vector<std::string> edits;
        if (at < kWrittenText.size()) edits.push_back(std::string(kWrittenText).erase(at, 1));
        for (char byte : bytes) {
            edits.push_back(std::string(kWrittenText).insert(at, 1, byte));
            // Overwriting a byte with itself gives back the original text, which both readers must
            // accept anyway.
            if (at < kWrittenText.size()) edits.push_back(std::string(kWrittenText).replace(at, 1, 1, byte));
        }
        for (const std::string& text : edits) {
            const std::optional<ProjectLock> canonical = read_canonical_lock(text);
            // Declining is always allowed, since loading then uses the TOML reader. Only an
            // accepted text can break the rule, so the TOML reader runs just for those.
            if (!canonical) continue;
            const TomlOutcome toml = toml_outcome(text);
            // An assertion that ends the test at the first mismatch, so one fault does not print a
            // message for each of the many edits it affects.
            ASSERT_TRUE(toml.lock) << shown(text) << "\n" << toml.error;
            ASSERT_EQ(*canonical, *toml.lock) << shown(text);
        }
    }
}

}  // namespace
}  // namespace plumewise::core::lock
