/*
 * Starts the process by handing its arguments, version and release key to run_main.
 */
#include "plumewise/cli/main/program_entry.hpp"
#include "plumewise/version.hpp"

int main(int argc, char** argv) {
    plumewise::cli::main::run_main(argc, argv,
                                   {.version = plumewise::kVersion, .release_public_key = PLUMEWISE_RELEASE_PUBLIC_KEY});
}
