// A signed update of 200 MB (--megabytes N) from the fake release host of
// tests/fakes/https_service.mjs, through the commands the page calls:
//   - download_trevalune_update: download, SHA-256 and Ed25519 checks, store with its identity;
//   - install_trevalune_update: containment, identity, the stored file opened once (O_NOFOLLOW),
//     hashed and read again through that descriptor, the signature checked, then exec. The
//     artefact is random bytes, not a program, so the launch ends at exec with "Exec format error"
//     after every check has passed, and nothing runs;
// each beside, in the same run, sha256sum of the stored file and a plain libcurl GET of the same
// artefact whose body is dropped (the wire alone). Peak memory per step: this process's VmHWM,
// set back before each step (after free heap memory has gone back to the system). sha256sum's own
// peak is not shown: a spawned child's ru_maxrss starts from its parent's. The key pair is made at
// start.
//
//   build/release/update_download_bench [--megabytes N]     (from the repository root)
//
// Needs about twice the artefact's size on disk under ./test-scratch (or $TREVALUNE_TEST_SCRATCH),
// removed at the end.

#include <malloc.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "bench_support.h"
#include "test_support/fake_https_process.h"
#include "test_support/fake_shell.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace {
using namespace trevalune;
using namespace trevalune::bench;

constexpr const char* kArtifactName = "trevalune-setup.run";
constexpr const char* kExecRefusedText = "Failed to launch installer: Exec format error (os error 8)";

struct Step {
    const char* name;
    bool ours = true;  // false: a tool in a process of its own, whose memory is not shown
    double seconds = 0;
    long baseline_kib = 0;
    long peak_kib = 0;
};

template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& bytes) {
    std::array<char, 2 * N + 1> text{};
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    return text.data();
}

// Runs `measured` as one step: its time, the resident size before it and its peak.
template <typename Work>
bool measure(Step& step, Work&& measured) {
    ::malloc_trim(0);
    if (!reset_peak_memory()) {
        std::fprintf(stderr, "cannot set the peak resident size back (/proc/self/clear_refs)\n");
        return false;
    }
    step.baseline_kib = status_kib("VmRSS");
    const auto start = Clock::now();
    const bool done = measured();
    step.seconds = ms_since(start) / 1000;
    step.peak_kib = status_kib("VmHWM");
    return done;
}

// A tool run on its own: its time and, when asked, its standard output. False when it failed.
bool run_tool(std::vector<std::string> argv_text, Step& step, std::string* output = nullptr) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    step.seconds = ms_since(start) / 1000;
    if (output) *output = std::move(text);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    long megabytes = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--megabytes") megabytes = std::max(1L, std::atol(argv[i + 1]));
    const std::size_t size = static_cast<std::size_t>(megabytes) * 1'000'000;
    if (sodium_init() < 0) return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const testing::ScratchDir scratch;
    const testing::ScopedEnv runtime_root("CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string());
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_keypair(public_key.data(), secret_key.data());
    const testing::ScopedEnv release_key("CORVENTIS_TREVALUNE_TEST_RELEASE_KEY", hex(public_key));

    // The release: random bytes (four zero bytes first, so no binary format handler claims them),
    // their SHA-256 and detached signature. Freed before anything is measured.
    std::string sha256;
    {
        std::string artifact(size, '\0');
        randombytes_buf(artifact.data() + 4, size - 4);
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(artifact.data()), size);
        sha256 = hex(digest);
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(artifact.data()), size,
                             secret_key.data());
        std::array<char, 89> signature_text{};
        sodium_bin2base64(signature_text.data(), signature_text.size(), signature.data(), signature.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        testing::write_file(scratch / "content" / kArtifactName, artifact);
        testing::write_file(scratch / "content" / (std::string(kArtifactName) + ".sig"),
                            std::string(signature_text.data()) + "\n");
    }
    const testing::FakeHttpsService fake(scratch / "fake", scratch / "content");
    const std::string url = std::string("https://releases.corventis.io/") + kArtifactName;

    testing::FakeShell shell;
    AppState state{std::nullopt};
    AppHandle app{state, shell};
    const auto call = [&](std::string name, Json args) {
        return testing::call_command(command_table(), app, shell, std::move(name), std::move(args));
    };

    Step wire{"wire: plain libcurl GET, body dropped"}, download{"download + verify + store"},
        hashed{"sha256sum of the stored file", false}, hashed_512{"sha512sum (Ed25519's hash pass)", false},
        copied{"dd conv=fsync (write + flush)", false}, install{"install-time re-verification"};
    PlainGet plain;
    plain.url = url;
    plain.ca_file = fake.ca_file();
    plain.connect_to = {":443:127.0.0.1:" + std::to_string(fake.https_port())};
    plain.keep_body = false;
    if (!measure(wire, [&] { return plain_libcurl_get(plain) == static_cast<long long>(size); })) return 1;

    std::string stored;
    const bool downloaded = measure(download, [&] {
        const Answer answer =
            call("download_trevalune_update", Json{{"url", url}, {"sha256", sha256}, {"signatureUrl", url + ".sig"}});
        if (!answer.resolved) std::fprintf(stderr, "download: %s\n", answer.error.c_str());
        if (answer.resolved) stored = answer.value.get<std::string>();
        return answer.resolved;
    });
    if (!downloaded) return 1;

    std::string summed;
    if (!run_tool({"sha256sum", stored}, hashed, &summed) || summed.substr(0, summed.find(' ')) != sha256) {
        std::fprintf(stderr, "sha256sum disagrees: %s\n", summed.c_str());
        return 1;
    }
    const std::string copy = (scratch / "copy").string();
    if (!run_tool({"sha512sum", stored}, hashed_512) ||
        !run_tool({"dd", "if=" + stored, "of=" + copy, "bs=1M", "conv=fsync", "status=none"}, copied))
        return 1;
    std::filesystem::remove(copy);

    const bool verified = measure(install, [&] {
        const Answer answer = call("install_trevalune_update", Json{{"path", stored}});
        // Any other answer means a check failed (or, resolved, that something ran).
        if (answer.resolved || answer.error != kExecRefusedText) {
            std::fprintf(stderr, "install: %s\n", answer.resolved ? "resolved" : answer.error.c_str());
            return false;
        }
        return true;
    });
    if (!verified) return 1;

    std::printf("artefact %zu bytes (%ld MB), SHA-256 and Ed25519 signed\n", size, megabytes);
    std::printf("%-40s %9s %9s %15s %17s\n", "step", "seconds", "MB/s", "peak RSS MB", "peak - before MB");
    for (const Step* step : {&wire, &download, &hashed, &hashed_512, &copied, &install}) {
        std::printf("%-40s %9.3f %9.1f ", step->name, step->seconds, static_cast<double>(size) / 1e6 / step->seconds);
        if (step->ours)
            std::printf("%15.1f %17.1f\n", kib_to_mb(step->peak_kib), kib_to_mb(step->peak_kib - step->baseline_kib));
        else
            std::printf("%15s %17s\n", "-", "-");
    }
    const double megabytes_held = static_cast<double>(size) / 1e6;
    std::printf("peak above the step's start, in artefacts: download %.2f, install %.2f\n",
                kib_to_mb(download.peak_kib - download.baseline_kib) / megabytes_held,
                kib_to_mb(install.peak_kib - install.baseline_kib) / megabytes_held);
    // What each step must do at the least, from the tools' times: the download receives, hashes
    // (SHA-256, then Ed25519's SHA-512) and writes durably; the install hashes both ways again.
    const double download_floor = wire.seconds + hashed.seconds + hashed_512.seconds + copied.seconds;
    const double install_floor = hashed.seconds + hashed_512.seconds;
    std::printf(
        "against the tools: download %.2f x (wire + sha256sum + sha512sum + dd), install %.2f x (sha256sum + "
        "sha512sum); download %.2f x (wire + sha256sum)\n",
        download.seconds / download_floor, install.seconds / install_floor,
        download.seconds / (wire.seconds + hashed.seconds));
    return 0;
}
