/*
 * Pins the exact text a skill list turns into, as flag words, table, grid, JSON and XML. The tests
 * start from a healthy row made by row(), change the few fields under test and pass the rows to
 * render_skill_list, or to list_row_flags and grid_row_line for a single piece. Most expectations
 * are whole strings, so a changed blank, newline or element order fails them. The boolean argument
 * of render_skill_list asks for details, which adds columns or elements depending on the format.
 */
#include "commands/skill/list_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace plumewise::cli::skill {
namespace {

using State = ReconciliationState;

// Gives a row that is present everywhere and whose name equals its id, so a test states only what
// differs. The id is copied before the parameter is moved into the name; the other order would
// read a moved-from string.
ListRow row(std::string id, State state = State::Ok) {
    ListRow row;
    row.id = id;
    row.name = std::move(id);
    row.in_manifest = row.in_lock = row.installed = true;
    row.reconciliation = state;
    return row;
}

// A presence problem is worded from its own boolean, and the state word is dropped when such a
// wording already tells it. Rows "a" and "f" share MissingContent: "a" has missing_from_folder set
// and reads "missing from folder", while "f" has no such boolean and falls back to
// "missing-content".
TEST(SkillListFlags, NameEachPresenceProblemOnceAndTheStateOnlyWhereNoneTellsIt) {
    ListRow missing = row("a", State::MissingContent);
    missing.installed = false;
    missing.missing_from_folder = true;
    ListRow unlocked = row("b", State::MissingLock);
    unlocked.missing_from_lock = true;
    ListRow stray = row("c", State::Extraneous);
    // Three problems at once fix the order of the parts: lock, manifest, extraneous. The state is
    // Extraneous too, yet the word appears once.
    stray.missing_from_lock = stray.missing_from_manifest = stray.extraneous = true;
    ListRow edited = row("d", State::ContentMismatch);
    edited.mutable_content = edited.override_active = true;
    // Being extraneous does not tell that the row is blocked, so here the state word stays and
    // comes first.
    ListRow blocked_stray = row("e", State::ManagedBlocked);
    blocked_stray.extraneous = true;
    ListRow missing_but_present = row("f", State::MissingContent);

    const std::vector<std::pair<ListRow, std::string>> cases = {
        {row("ok"), "-"},
        {row("x", State::Excluded), "excluded"},
        {missing, "missing from folder"},
        {unlocked, "missing from lock"},
        {stray, "missing from lock; missing from manifest; extraneous"},
        {edited, "content-mismatch; editable; override"},
        {blocked_stray, "managed-blocked; extraneous"},
        {missing_but_present, "missing-content"},
    };
    // The id is added to a failure message to show which case broke.
    for (const auto& [listed, flags] : cases) EXPECT_EQ(list_row_flags(listed), flags) << listed.id;
}

// Table and grid give a sentence without a newline at the end, while JSON and XML still give a
// complete document that a parser accepts. The details argument varies between the calls and has
// no effect on the empty forms.
TEST(SkillListRendering, NoRowsGiveTheEmptyFormOfEachFormat) {
    EXPECT_EQ(render_skill_list({}, output::OutputFormat::Table, true), "No skills found.");
    EXPECT_EQ(render_skill_list({}, output::OutputFormat::Grid, false), "No skills found.");
    EXPECT_EQ(render_skill_list({}, output::OutputFormat::Json, false), "[]");
    EXPECT_EQ(render_skill_list({}, output::OutputFormat::Xml, true),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n</skills>\n");
}

// "Crème brûlée" is twelve characters in fifteen bytes: its column is fifteen wide, and it gets
// three blanks, so it ends up three short on screen. The header loses its trailing blanks, the
// rule line keeps the untrimmed length.
TEST(SkillListTable, WidthsCountBytesAndPaddingCountsCharacters) {
    ListRow dessert = row("a");
    dessert.description = "Crème brûlée";
    ListRow other = row("bb", State::Excluded);
    other.description = "x";
    // The rule is 35 long: widths 2, 4, 15 and 8 make 29, and three gaps of two blanks add 6. The
    // last cell is padded as well, so "-" is followed by seven blanks to match "excluded".
    EXPECT_EQ(render_skill_list({dessert, other}, output::OutputFormat::Table, false),
              "\nID  Name  Description      Flags\n" + std::string(35, '-') +
                  "\n"
                  "a   a     Crème brûlée     -       \n"
                  "bb  bb    x                excluded\n\n");
}

TEST(SkillListTable, DetailsAddTheVersionPresenceAndSourceColumns) {
    ListRow listed = row("a");
    listed.version = "1.0.0";
    // Turning off in_manifest changes the Manifest cell to "-" but leaves Flags at "-", because
    // the flags follow missing_from_manifest and the state, not this field.
    listed.in_manifest = false;
    listed.source_path = "local/a";
    listed.source_type = "local";
    ListRow bare = row("b");
    // Ten widths (2, 4, 11, 7, 8, 4, 9, 11, 5, 5) sum to 66, and nine gaps of two blanks bring the
    // rule to 84.
    EXPECT_EQ(render_skill_list({listed, bare}, output::OutputFormat::Table, true),
              "\nID  Name  Description  Version  Manifest  Lock  Installed  Source Path  Type   Flags\n" +
                  std::string(84, '-') + "\n" +
                  "a   a     -            1.0.0    -         Y     Y          local/a      local  -    \n"
                  "b   b     -            -        Y         Y     Y          -            -      -    \n\n");
}

// The source tag has three forms: the type when there is one, "[unknown]" when only a path is
// known, and no tag when neither is set. An absent version is written as "vunknown".
TEST(SkillListGrid, ShowsVersionSourceAndDetailsWhenAsked) {
    ListRow sourced = row("a", State::RevisionMismatch);
    sourced.version = "2.0.0";
    sourced.source_path = "https://example.com/a.git";
    sourced.source_type = "git";
    ListRow path_only = row("b");
    path_only.source_path = "p";
    path_only.in_lock = false;
    const ListRow bare = row("c");

    EXPECT_EQ(render_skill_list({sourced, path_only, bare}, output::OutputFormat::Grid, false),
              "  - a (v2.0.0) [git]\n  - b (vunknown) [unknown]\n  - c (vunknown)\n");
    // Details go in a second bracket with the state word first, and presence is spelled true or
    // false instead of the table's Y and "-".
    EXPECT_EQ(grid_row_line(sourced, true),
              "  - a (v2.0.0) [git] [revision-mismatch; manifest=true; lock=true; installed=true; "
              "source=https://example.com/a.git]\n");
    // The state is written here even when it is ok, unlike in the flags, where ok leaves only "-".
    EXPECT_EQ(grid_row_line(path_only, true),
              "  - b (vunknown) [unknown] [ok; manifest=true; lock=false; installed=true; source=p]\n");
}

// Absent optional values are written as null, so every member is present in the object; the unset
// description is the exception and comes out as "-".
TEST(SkillListJson, WritesEveryFieldInOrderWithNullsAndStateWords) {
    ListRow listed = row("a", State::InsufficientIntegrity);
    listed.locked_version = "1.0.0";
    listed.owners = {"a", "bundle:kit"};
    listed.groups = {"dev"};
    // ordered_json keeps members in the order they were read; the plain json type would sort them
    // by name and hide a change of order.
    const nlohmann::ordered_json rendered = nlohmann::ordered_json::parse(
        render_skill_list({listed}, output::OutputFormat::Json, false));
    const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"([{
        "id": "a", "name": "a", "description": "-", "version": null,
        "in_manifest": true, "in_lock": true, "installed": true,
        "source_path": null, "source_type": null,
        "missing_from_folder": false, "missing_from_lock": false, "missing_from_manifest": false,
        "desired_constraint": null, "locked_version": "1.0.0", "actual_version": null,
        "reconciliation": "insufficient-integrity", "owners": ["a", "bundle:kit"], "groups": ["dev"],
        "mutable": false, "override_active": false, "extraneous": false}])");
    EXPECT_EQ(rendered, expected);
    EXPECT_EQ(rendered.dump(), expected.dump());  // member order too
    // Parsing throws the layout away, so the two-blank indentation has to be looked for in the raw
    // text.
    EXPECT_NE(render_skill_list({listed}, output::OutputFormat::Json, false).find("\n  {\n    \"id\": \"a\","),
              std::string::npos);
}

TEST(SkillListJson, RefusesTextThatIsNotUtf8) {
    ListRow broken = row("a");
    // The byte 0xFF cannot occur in UTF-8, and the JSON library throws on it while serializing, so
    // the caller gets an exception instead of text.
    broken.description = "\xff";
    EXPECT_THROW(render_skill_list({broken}, output::OutputFormat::Json, false), nlohmann::json::exception);
}

// The first row holds all five characters that XML escapes: ampersand, both angle brackets, and
// both quotes. The second has no version, source or flags, and those elements are left out instead
// of being written empty or as "-".
TEST(SkillListXml, EscapesEveryValueAndWritesOptionalElementsOnlyWhenPresent) {
    ListRow listed = row("a&b", State::ContentMismatch);
    listed.name = "<N>";
    listed.description = "\"q\" 'a'";
    listed.version = "1.0";
    listed.source_type = "local";
    listed.installed = false;
    const ListRow plain = row("c");
    EXPECT_EQ(render_skill_list({listed, plain}, output::OutputFormat::Xml, true),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n"
              "  <skill id=\"a&amp;b\">\n"
              "    <name>&lt;N&gt;</name>\n"
              "    <description>&quot;q&quot; &apos;a&apos;</description>\n"
              "    <reconciliation>content-mismatch</reconciliation>\n"
              "    <version>1.0</version>\n"
              "    <source_type>local</source_type>\n"
              "    <in_manifest>true</in_manifest>\n"
              "    <in_lock>true</in_lock>\n"
              "    <installed>false</installed>\n"
              "    <flags>content-mismatch</flags>\n"
              "  </skill>\n"
              "  <skill id=\"c\">\n"
              "    <name>c</name>\n"
              "    <description>-</description>\n"
              "    <reconciliation>ok</reconciliation>\n"
              "    <in_manifest>true</in_manifest>\n"
              "    <in_lock>true</in_lock>\n"
              "    <installed>true</installed>\n"
              "  </skill>\n"
              "</skills>\n");
    // Without details even the reconciliation element goes, although the row has a state.
    EXPECT_EQ(render_skill_list({plain}, output::OutputFormat::Xml, false).find("reconciliation"), std::string::npos);
}

}  // namespace
}  // namespace plumewise::cli::skill
