#pragma once

// A project served by `server serve` on a free loopback port: started from a script as a
// background job, asked with curl, ended with kill -INT.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {

namespace fs = std::filesystem;

// Starts the server in the background, waits for its three start lines, runs `requests` (which
// call `ask NAME curl-args...` to keep each answer's status, headers and body under WORK), then
// interrupts it and reports its exit status as the last line.
constexpr std::string_view kServeScript = R"(set -u
mkfifo "$WORK/stdout"
"$PLUMEWISE" server serve --port "$PORT" "$@" >"$WORK/stdout" 2>"$WORK/stderr" &
pid=$!
exec 3<"$WORK/stdout"
for i in 1 2 3; do IFS= read -r line <&3 && printf '%s\n' "$line" >>"$WORK/lines"; done
ask() {
  name=$1; shift
  curl -s --retry 20 --retry-connrefused --retry-delay 1 -D "$WORK/$name.headers" -o "$WORK/$name.body" \
    -w '%{http_code}' "$@" >"$WORK/$name.status"
}
base="http://127.0.0.1:$PORT"
. "$WORK/requests"
kill -INT "$pid"
wait "$pid"
echo "exit=$?"
)";

// `post NAME PATH BODY`, `put NAME PATH BODY` and `del NAME PATH` keep each answer under WORK as
// `ask` does; PATH is below /api/v1.
constexpr std::string_view kRequestVerbs = R"(
post() { name=$1; path=$2; shift 2; ask "$name" -X POST -H 'Content-Type: application/json' "$base/api/v1$path" -d "$@"; }
put() { name=$1; path=$2; shift 2; ask "$name" -X PUT -H 'Content-Type: application/json' "$base/api/v1$path" -d "$@"; }
del() { ask "$1" -X DELETE "$base/api/v1$2"; }
# Without retries, which curl would make on a 500 or 503: only once the server is known to be up.
ask_once() {
  name=$1; shift
  curl -s -D "$WORK/$name.headers" -o "$WORK/$name.body" -w '%{http_code}' "$@" >"$WORK/$name.status"
}
post_once() {
  name=$1; path=$2; shift 2
  ask_once "$name" -X POST -H 'Content-Type: application/json' "$base/api/v1$path" -d "$@"
}
)";

/// The request lines with the verbs above before them.
inline std::string with_verbs(std::string_view lines) { return std::string(kRequestVerbs) + std::string(lines); }

/// The compact envelope of a success.
inline std::string envelope(const nlohmann::ordered_json& data) {
    return R"({"success":true,"data":)" + data.dump() + R"(,"error":null,"meta":null})";
}

/// The compact body of an HttpApiError.
inline std::string error_body(std::string_view code, std::string_view message) {
    return R"({"error":{"code":")" + std::string(code) + R"(","details":null,"message":)" +
           nlohmann::json(std::string(message)).dump() + R"(},"success":false})";
}

struct Answer {
    int status = 0;
    std::string headers;  ///< lower-cased names, as curl wrote them
    std::string body;

    bool has_header(std::string_view line) const { return headers.find(std::string(line) + "\r\n") != std::string::npos; }
    bool has_header_named(std::string_view name) const {
        return headers.find("\n" + std::string(name) + ":") != std::string::npos;
    }
};

/// The `data` of an answer's JSON envelope.
inline nlohmann::json data_of(const Answer& answer) { return nlohmann::json::parse(answer.body).at("data"); }

class ServedProject {
public:
    explicit ServedProject(std::string_view manifest = kProjectManifest) : port_(free_port()) {
        home_.home();
        fs::create_directories(project() / "skills");
        fs::create_directories(work());
        write_text(project() / "skill-project.toml", std::string(manifest));
    }

    fs::path project() const { return home_.home() / "project"; }
    fs::path work() const { return home_.home() / "work"; }
    int port() const { return port_; }
    const testing::ScratchHome& home() const { return home_; }

    /// Serves with `args` (and `variables` set), runs the request lines, ends the server; the
    /// script's output.
    testing::ProgramResult serve(const std::vector<std::string>& args, const std::string& requests,
                                 const fs::path& cwd = {}, const testing::Environment& variables = {}) const {
        write_text(work() / "requests", requests);
        std::vector<std::string> argv = {"bash", "-c", std::string(kServeScript), "serve"};
        argv.insert(argv.end(), args.begin(), args.end());
        testing::Environment env = home_.environment();
        for (const auto& [name, value] : variables) env[name] = value;
        env["PLUMEWISE"] = plumewise_binary();
        env["PORT"] = std::to_string(port_);
        env["WORK"] = work().string();
        return testing::run_program({.argv = argv, .env = env, .cwd = cwd.empty() ? project() : cwd});
    }

    Answer answer(const std::string& name) const {
        Answer answer;
        answer.status = std::stoi("0" + read(name + ".status"));
        answer.headers = "\n" + read(name + ".headers");
        std::transform(answer.headers.begin(), answer.headers.end(), answer.headers.begin(), [](unsigned char c) {
            return static_cast<char>(std::tolower(c));
        });
        answer.body = read(name + ".body");
        return answer;
    }
    std::string read(const std::string& file) const {
        return fs::exists(work() / file) ? testing::read_file(work() / file) : std::string();
    }

private:
    testing::ScratchHome home_;
    int port_;
};

}  // namespace plumewise::e2e
