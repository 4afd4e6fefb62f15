// A 10 MB file's text through the page's path, read (read_workspace_file) and written
// (write_workspace_file), beside the least a host of this shape does with the same bytes.
//
// Each call is taken the way the page takes it, short of WebKit's own message passing: the call's
// text is read at the edge, routed (origin check, then the program's dispatcher), run on the
// worker pool, answered by way of the window thread, and written as the reply text the page
// receives. The anchor in the same run, one round of each beside the other so a busy machine
// weighs on both alike: the file read into memory and framed once as the reply (read), and the
// call's text searched once and the content written to the file (write), which is what a host
// must do at the least. The text is source-like: short lines, quotes, some non-ASCII letters.
// Under `valgrind --tool=callgrind` with `--runs 1` it gives instruction counts, which a loaded
// machine does not move.
//
//   build/release/page_values_bench [--runs N] [--megabytes N]     (from the repository root)

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "page_side.h"
#include "platform/fd_io.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace {
using namespace trevalune;
using namespace trevalune::bench;

std::string source_like_text(std::size_t bytes) {
    const std::string line = "    const label = \"Größe: \" + value.toFixed(2); // \"quoted\" \\ tab\there\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) text += line;
    return text;
}

std::string anchor_read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto text = platform::read_all(fd);
    ::close(fd);
    std::string reply = "{\"id\":1,\"ok\":true,\"value\":\"";
    reply += *text;
    reply += "\"}";
    return reply;
}

void anchor_write(const std::string& path, const std::string& message, std::size_t content_bytes) {
    const std::size_t at = message.find("\"content\":\"");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    (void)platform::write_all(fd, std::string_view(message).substr(at + 11, content_bytes));
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    std::size_t megabytes = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--megabytes") megabytes = std::max(1, std::atoi(argv[i + 1]));
    }
    const testing::ScratchDir scratch;
    const testing::ScopedEnv runtime_root("CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string());
    testing::FakeShell shell;
    AppState state{std::nullopt};
    AppHandle app{state, shell};
    PageSide page(app, shell);

    const std::string text = source_like_text(megabytes * 1'000'000);
    const auto root = scratch / "workspace";
    testing::write_file(root / "big.ts", text);
    const std::string read_call =
        to_compact_json(Json{{"id", 1},
                             {"cmd", "read_workspace_file"},
                             {"args", {{"workspaceRoot", root.string()}, {"relativePath", "big.ts"}}}});
    const std::string write_call = to_compact_json(Json{{"id", 2},
                                                        {"cmd", "write_workspace_file"},
                                                        {"args",
                                                         {{"payload",
                                                           {{"workspaceRoot", root.string()},
                                                            {"relativePath", "out.ts"},
                                                            {"content", text},
                                                            {"mergeMode", "overwrite"}}}}}});
    const std::string anchor_file = (scratch / "anchor.ts").string();

    std::vector<double> read_ms, read_anchor_ms, write_ms, write_anchor_ms;
    for (int i = -1; i < runs; ++i) {  // one of each first, unmeasured
        auto start = Clock::now();
        const std::string read_reply = page.call(read_call);
        const double read = ms_since(start);
        start = Clock::now();
        const std::string framed = anchor_read((root / "big.ts").string());
        const double read_anchor = ms_since(start);
        start = Clock::now();
        const std::string write_reply = page.call(write_call);
        const double write = ms_since(start);
        start = Clock::now();
        anchor_write(anchor_file, write_call, text.size());
        const double write_anchor = ms_since(start);
        if (read_reply.size() < text.size() || write_reply.find("\"written\":true") == std::string::npos ||
            testing::read_file(root / "out.ts") != text || framed.size() < text.size()) {
            std::printf("a call failed: %.200s / %.200s\n", read_reply.c_str(), write_reply.c_str());
            return 1;
        }
        if (i < 0) continue;
        read_ms.push_back(read);
        read_anchor_ms.push_back(read_anchor);
        write_ms.push_back(write);
        write_anchor_ms.push_back(write_anchor);
    }
    std::printf("%zu MB of source-like text, %d runs, medians\n", text.size() / 1'000'000, runs);
    std::printf("read_workspace_file:  %7.1f ms; read and framed once: %6.1f ms; ratio %.2f\n", median(read_ms),
                median(read_anchor_ms), median(read_ms) / median(read_anchor_ms));
    std::printf("write_workspace_file: %7.1f ms; found and written once: %5.1f ms; ratio %.2f\n", median(write_ms),
                median(write_anchor_ms), median(write_ms) / median(write_anchor_ms));
    return 0;
}
