/*
 * Tests a configured repository by opening its client and listing its catalogue once. That single
 * listing backs both success lines, so a failure in either step ends the command before any of
 * them is printed. Folders left out of the catalogue are shown as warnings and do not fail the
 * test. The acquisition line is fixed text chosen by the repository's kind; no skill is downloaded
 * to prove it.
 */
#include "commands/repo/declarations.hpp"
#include "commands/repo/views.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::repo {

namespace {

using core::repository::RepositoryKind;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind. Local leaves the switch for the last return, which also gives the function a result on
// every path.
std::string_view acquisition_words(RepositoryKind type) {
    switch (type) {
        case RepositoryKind::GitMarketplace: return "supported from catalog or repository content";
        case RepositoryKind::HttpRegistry: return "supported through registry download metadata";
        case RepositoryKind::ZipUrl: return "supported when catalog entries publish download URLs";
        case RepositoryKind::Local: break;
    }
    return "supported from catalog paths";
}

// Enough to see what is wrong without burying the result under a long list.
constexpr std::size_t kShownLeftOutFolders = 10;

// Prints at most ten folders and then the number remaining: 13 left out give ten warnings and "…
// and 3 more", while exactly ten give no closing line.
void print_left_out(const std::vector<core::sources::LeftOutSkillFolder>& left_out) {
    for (std::size_t i = 0; i < left_out.size() && i < kShownLeftOutFolders; ++i) {
        // An empty path is shown as "." so that the message still names a place. The conditional
        // yields a temporary string, which the const reference keeps alive for the loop body.
        const std::string& path = left_out[i].path.empty() ? std::string(".") : left_out[i].path;
        output::print_line(output::format_warning_line("Left out " + path + ": " + left_out[i].reason));
    }
    // This test also guards the unsigned subtraction below, which would wrap around for a shorter
    // list.
    if (left_out.size() > kShownLeftOutFolders) {
        output::print_line(output::format_warning_line("… and " + std::to_string(left_out.size() - kShownLeftOutFolders) +
                                                       " more"));
    }
}

}  // namespace

void repo_test_command(const RepoTestOptions& options) {
    const core::repository::RepositoryManager manager = load_repository_manager();
    const std::string& name = options.name;
    const std::optional<core::repository::RepositoryDefinition> definition = manager.get_repository(name);
    if (!definition) throw json_boundary::CliError::config("Repository '" + name + "' not found");
    output::print_line(output::format_info_line("Testing repository: " + name + "..."));

    // One prefix serves both the opening and the listing, so a failure reads the same whichever
    // step it came from.
    const std::string failed = "Repository '" + name + "' test failed: ";
    const core::repository::RepositoryClientHandle client = repository_client(manager, name, failed);
    const core::repository::RepositoryListing listing = client_call(failed, [&] { return client->list_catalogue(); });
    output::print_line(output::format_ok_line("Connectivity: repository '" + name + "' is reachable"));
    output::print_line(
        output::format_ok_line("Catalog: valid (" + std::to_string(listing.skills.size()) + " skills found)"));
    print_left_out(listing.left_out);
    output::print_line(output::format_info_line("Acquisition: " + std::string(acquisition_words(definition->type))));
}

}  // namespace plumewise::cli::repo
