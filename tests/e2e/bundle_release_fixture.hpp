#pragma once

// A scratch home with a project and bundle releases made by `bundle build` from small source
// folders, for the tests of the bundle lifecycle commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/pty_run.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {

struct ReleaseMember {
    std::string id;
    std::string skill_md;
    bool overridable = false;
};

class BundleReleaseTest : public ::testing::Test {
protected:
    BundleReleaseTest() { write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n"); }

    std::filesystem::path project() const { return home_.home() / "proj"; }
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
        const std::filesystem::path path = home_.home() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string read(const std::filesystem::path& relative) const { return testing::read_file(project() / relative); }

    /// Builds `bundle`@`version` of `members` in a source folder of its own and copies the archive
    /// into the project; returns its file name there.
    std::string build(const std::string& bundle, const std::string& version,
                      const std::vector<ReleaseMember>& members) const {
        const std::filesystem::path source = home_.home() / ("src-" + bundle + "-" + version);
        std::filesystem::remove_all(source);
        std::string manifest = "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"" + bundle + "\"\nversion = \"" +
                               version + "\"\n";
        std::string dependencies = "\n[dependencies]\n";
        for (const ReleaseMember& member : members) {
            manifest += "\n[bundle.members.\"" + member.id + "\"]\noverridable = " +
                        (member.overridable ? "true" : "false") + "\n";
            dependencies += "\"" + member.id + "\" = { origin = { type = \"local\", path = \"skills/" + member.id + "\" } }\n";
            write(source.lexically_relative(home_.home()) / "skills" / member.id / "SKILL.md", member.skill_md);
        }
        write(source.lexically_relative(home_.home()) / "skill-project.toml",
              manifest + dependencies + "\n[tool.plumewise]\nskills_directory = \"skills\"\n");
        const testing::ProgramResult built = run_plumewise(home_, {"bundle", "build"}, source);
        EXPECT_EQ(built.exit_code, 0) << built.err;
        const std::string name = bundle + "-" + version + ".zip";
        std::filesystem::copy_file(source / name, project() / name, std::filesystem::copy_options::overwrite_existing);
        return name;
    }

    /// plumewise with `args`, run in the project.
    testing::ProgramResult run(const std::vector<std::string>& args) const { return run_plumewise(home_, args, project()); }
    /// `bundle add` of an archive that must succeed.
    void add(const std::string& archive) const {
        const testing::ProgramResult added = run({"bundle", "add", archive});
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }
    testing::PtyResult run_in_terminal(std::vector<std::string> args, const std::string& typed) const {
        args.insert(args.begin(), plumewise_binary());
        return testing::run_in_pty({.argv = args, .env = home_.environment(), .cwd = project(), .typed = typed});
    }

    testing::ScratchHome home_;
};

}  // namespace plumewise::e2e
