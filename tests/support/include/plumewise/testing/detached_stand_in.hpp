#pragma once

// A stand-in program for detached starts: it reports its arguments, its session and where its
// standard streams point through a FIFO, then waits on a second FIFO until the test releases it,
// so a test sees it running without sleeping.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

class DetachedStandIn {
public:
    DetachedStandIn() {
        ::mkfifo(report_fifo().c_str(), 0600);
        ::mkfifo(release_fifo().c_str(), 0600);
        program_ = dir_.write("stand-in",
                              "#!/bin/sh\n"
                              "sid=$(ps -o sid= -p $$ | tr -d ' ')\n"
                              "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
                              "printf 'args: %s\\nsid: %s\\nstreams: %s\\n' \"$*\" \"$sid\" \"$fds\" > '" +
                                  report_fifo().string() + "'\ncat '" + release_fifo().string() + "' > /dev/null\n");
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    }

    const std::filesystem::path& program() const { return program_; }

    /// Waits until the stand-in has written its report and returns it.
    std::string report() const {
        std::ifstream in(report_fifo());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    /// Lets the stand-in end.
    void release() const { std::ofstream(release_fifo()) << "go\n"; }

private:
    std::filesystem::path report_fifo() const { return dir_.path() / "report"; }
    std::filesystem::path release_fifo() const { return dir_.path() / "release"; }

    ScratchDir dir_;
    std::filesystem::path program_;
};

}  // namespace plumewise::testing
