// A stand-in for the agent programs, for tests that launch agents as real child processes. Copies
// of it sit under each agent's program name in a scratch folder on PATH.
//
// FAKE_AGENT_SCENARIO names a folder; the scenario is the file there named like the program
// (argv[0]'s last component), else the file "default". One directive a line, run in order:
//
//   version-exit N     what "--version" does: exit with code N (default 0)
//   version-hang FILE  "--version" writes its pid to FILE and never ends
//   record DIR         write argv (one a line) to DIR/argv and the working folder to DIR/cwd
//   env NAME           append "NAME=value" (or "NAME unset") to DIR/env
//   stdin all          read standard input to its end into DIR/stdin (dropped without record)
//   stdin lines        read lines to the end of input, appending each to DIR/stdin
//   stdin prompt-line  read one line, a JSON object, and write its "type" and "message" members
//                      to DIR/prompt-type and DIR/prompt-message
//   out TEXT, err TEXT print TEXT and a line feed; out-raw, err-raw print TEXT alone. TEXT knows
//                      the escapes \n \r \t \\ and \xHH, so any bytes can be printed
//   repeat N TEXT      print TEXT and a line feed N times on standard output
//   sleep MS           sleep MS milliseconds
//   grandchild MS FILE start a child that holds the output pipes and sleeps MS milliseconds;
//                      its pid goes to FILE
//   write FILE TEXT    write TEXT (escapes as for out) to FILE, relative to the working folder;
//                      a leading $NAME/ stands for the variable's value
//   list DIR           print "listed " and the path below DIR of every file under it, one a line,
//                      in byte order; DIR as for write
//   exit N             end with code N (the default at the end of the scenario is 0)
//   log TEXT           append TEXT and a line feed to DIR/log, which runs side by side share
//   gather N           wait until N runs have reached their "gather" (each leaves a file
//                      "arrived-PID" in DIR); after 30 s without them, fail
//   call DIR           number this run: K is one more than the "prompt-*" files in DIR; standard
//                      input is read whole into DIR/prompt-K, argv one a line into DIR/argv-K
//   @K DIRECTIVE       run DIRECTIVE only in the run that `call` numbered K
//   if-contains FILE TEXT  the lines up to "end-if" run only when FILE (relative to the working
//                      folder) holds TEXT
//
// Lines that start with "#" and empty lines are skipped. Its dialect lines come from the tests.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& problem) {
    std::cerr << "fake_agent: " << problem << "\n";
    std::exit(99);
}

std::vector<std::string> scenario_lines(const char* program) {
    const char* folder = std::getenv("FAKE_AGENT_SCENARIO");
    if (!folder) return {};
    fs::path own = fs::path(folder) / fs::path(program).filename();
    std::ifstream in(fs::exists(own) ? own : fs::path(folder) / "default", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) std::exit(98);  // the reader went away
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void append_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_line(int fd, bool& ended) {
    std::string line;
    char c = 0;
    while (true) {
        ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) {
            ended = true;
            return line;
        }
        line += c;
        if (c == '\n') return line;
    }
}

// A path that may start with $NAME/ for a folder from the environment (a CODEX_HOME, say).
fs::path named_path(std::string file) {
    if (file.starts_with('$')) {
        const std::size_t slash = file.find('/');
        const char* value = std::getenv(file.substr(1, slash - 1).c_str());
        if (value == nullptr) fail(file.substr(1, slash - 1) + " is unset");
        file = std::string(value) + file.substr(slash);
    }
    return file;
}

void list_files(const std::string& folder) {
    const fs::path root = named_path(folder);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) write_all(STDOUT_FILENO, "listed " + file + "\n");
}

// "FILE TEXT", FILE a named path.
void write_named_file(const std::string& rest) {
    const std::size_t space = rest.find(' ');
    const fs::path path = named_path(rest.substr(0, space));
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << unescape(space == std::string::npos ? "" : rest.substr(space + 1));
}

struct Scenario {
    fs::path record;
    long call = 0;
    bool skipping = false;

    // Without a record folder the input is read and dropped, so that a test never writes into
    // whatever folder it runs from.
    void keep(const char* name, std::string_view bytes) const {
        if (!record.empty()) append_file(record / name, bytes);
    }

    void read_stdin(const std::string& mode) {
        if (mode == "all" || mode == "lines") {
            bool ended = false;
            while (!ended) keep("stdin", read_line(STDIN_FILENO, ended));
        } else if (mode == "prompt-line") {
            bool ended = false;
            nlohmann::json prompt = nlohmann::json::parse(read_line(STDIN_FILENO, ended), nullptr, false);
            if (!prompt.is_object()) fail("the prompt line is no JSON object");
            keep("prompt-type", prompt.value("type", ""));
            keep("prompt-message", prompt.value("message", ""));
        } else {
            fail("unknown stdin mode " + mode);
        }
    }

    void gather(long runs) const {
        append_file(record / ("arrived-" + std::to_string(::getpid())), "");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            long arrived = 0;
            for (const auto& entry : fs::directory_iterator(record)) {
                arrived += entry.path().filename().string().starts_with("arrived-");
            }
            if (arrived >= runs) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        fail("gather: fewer than " + std::to_string(runs) + " runs arrived");
    }

    void run(const std::string& line, int argc, char** argv) {
        std::istringstream words(line);
        std::string directive;
        words >> directive;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (directive == "end-if") {
            skipping = false;
        } else if (skipping) {
            return;
        } else if (directive.starts_with('@')) {
            if (std::stol(directive.substr(1)) == call) run(rest, argc, argv);
        } else if (directive == "call") {
            const fs::path folder(rest);
            fs::create_directories(folder);
            for (const auto& entry : fs::directory_iterator(folder)) call += entry.path().filename().string().starts_with("prompt-");
            const std::string number = std::to_string(++call);
            for (int i = 0; i < argc; ++i) append_file(folder / ("argv-" + number), std::string(argv[i]) + "\n");
            bool ended = false;
            while (!ended) append_file(folder / ("prompt-" + number), read_line(STDIN_FILENO, ended));
        } else if (directive == "if-contains") {
            const std::size_t space = rest.find(' ');
            std::ifstream in(rest.substr(0, space), std::ios::binary);
            const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            skipping = held.find(rest.substr(space + 1)) == std::string::npos;
        } else if (directive == "record") {
            record = rest;
            fs::create_directories(record);
            for (int i = 0; i < argc; ++i) append_file(record / "argv", std::string(argv[i]) + "\n");
            append_file(record / "cwd", fs::current_path().string());
        } else if (directive == "env") {
            const char* value = std::getenv(rest.c_str());
            append_file(record / "env", value ? rest + "=" + value + "\n" : rest + " unset\n");
        } else if (directive == "stdin") {
            read_stdin(rest);
        } else if (directive == "out" || directive == "err" || directive == "out-raw" || directive == "err-raw") {
            std::string text = unescape(rest) + (directive.ends_with("-raw") ? "" : "\n");
            write_all(directive.starts_with("out") ? STDOUT_FILENO : STDERR_FILENO, text);
        } else if (directive == "repeat") {
            std::size_t space = rest.find(' ');
            const std::string text = unescape(rest.substr(space + 1)) + "\n";
            for (long n = std::stol(rest.substr(0, space)); n > 0; --n) write_all(STDOUT_FILENO, text);
        } else if (directive == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(rest)));
        } else if (directive == "grandchild") {
            std::size_t space = rest.find(' ');
            const pid_t pid = ::fork();
            if (pid == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(rest.substr(0, space))));
                ::_exit(0);
            }
            std::ofstream(rest.substr(space + 1)) << pid;
        } else if (directive == "write") {
            write_named_file(rest);
        } else if (directive == "list") {
            list_files(rest);
        } else if (directive == "log") {
            append_file(record / "log", rest + "\n");
        } else if (directive == "gather") {
            gather(std::stol(rest));
        } else if (directive == "exit") {
            std::exit(std::stoi(rest));
        } else if (!directive.starts_with("version-")) {
            fail("unknown directive " + directive);
        }
    }
};

int answer_version(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.starts_with("version-hang ")) {
            std::ofstream(line.substr(13)) << ::getpid();
            while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (line.starts_with("version-exit ")) return std::stoi(line.substr(13));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> lines = scenario_lines(argv[0]);
    if (argc == 2 && std::string_view(argv[1]) == "--version") return answer_version(lines);
    Scenario scenario;
    for (const std::string& line : lines) scenario.run(line, argc, argv);
    return 0;
}
