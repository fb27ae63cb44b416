/*
 * Signs test payloads with a throwaway Ed25519 key by running the openssl program, exchanging data
 * with it through files in a scratch folder. The constructor makes the key pair that later
 * signatures use. An envelope carries its payload in base64 beside a signature over the raw
 * payload and its type.
 */
#include "plumewise/testing/ed25519_signer.hpp"

#include <atomic>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "plumewise/testing/program_run.hpp"

namespace plumewise::testing {

namespace {

void run_openssl(const std::vector<std::string>& argv) {
    const ProgramResult result = run_program(ProgramRun{.argv = argv});
    if (result.exit_code != 0) throw std::runtime_error("openssl failed: " + result.err);
}

}  // namespace

// Encodes three bytes at a time as four characters, filling a short last group with zero bits and
// "=". The single byte "A" (0x41) gives the group 0x410000 and so "QQ=="; empty input gives an
// empty string.
std::string test_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        unsigned group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = (group << 8) | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        // Bytes left from here on: n of them need n + 1 characters, and three or more need no
        // padding.
        const std::size_t present = bytes.size() - at;
        for (std::size_t i = 0; i < 4; ++i) text += i <= present ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
    return text;
}

Ed25519TestSigner::Ed25519TestSigner() {
    const std::filesystem::path key = dir_.path() / "key.pem";
    const std::filesystem::path public_der = dir_.path() / "public.der";
    run_openssl({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()});
    run_openssl({"openssl", "pkey", "-in", key.string(), "-pubout", "-outform", "DER", "-out", public_der.string()});
    // The DER form ends with the raw key.
    const std::string der = read_file(public_der);
    public_key_base64_ = test_base64(der.substr(der.size() - 32));
}

std::string Ed25519TestSigner::sign_base64(std::string_view message) const {
    // Shared by all signers and atomic, so concurrent calls never write to the same message file.
    static std::atomic<int> counter{0};
    const std::string name = "message-" + std::to_string(counter++);
    const std::filesystem::path input = dir_.write(name, std::string(message));
    const std::filesystem::path output = dir_.path() / (name + ".sig");
    // Ed25519 signs the message itself rather than a digest made beforehand, hence -rawin.
    run_openssl({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (dir_.path() / "key.pem").string(), "-in",
                 input.string(), "-out", output.string()});
    return test_base64(read_file(output));
}

std::string Ed25519TestSigner::envelope_signature(std::string_view payload) const {
    const std::string type(kTestManagedStateType);
    // The signed text gives each part's length in bytes before it, so the payload "{}" ends it
    // with " 2 {}". It must be the raw payload, not its base64 form.
    return sign_base64("DSSEv1 " + std::to_string(type.size()) + " " + type + " " + std::to_string(payload.size()) +
                       " " + std::string(payload));
}

std::string Ed25519TestSigner::envelope(std::string_view payload, std::string_view key_id) const {
    const nlohmann::json envelope = {
        {"payloadType", kTestManagedStateType},
        {"payload", test_base64(payload)},
        {"signatures", {{{"keyid", key_id}, {"sig", envelope_signature(payload)}}}},
    };
    return envelope.dump();
}

}  // namespace plumewise::testing
