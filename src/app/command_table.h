#pragma once
// The command table is data: one row per command, naming where it runs, its argument record and
// its handler. The dispatcher (invoke_handler) does lookup, decoding of the record, exception
// capture and answering; handlers are plain functions of the typed record, grouped by component
// (app/*_commands.h, each record beside its handler).

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/app_state.h"
#include "app/command_args.h"
#include "app/shell_services.h"
#include "support/json.h"
#include "support/result.h"
#include "support/unique_function.h"

namespace trevalune {

class WorkerPool;
class LaterAnswer;
namespace platform {
class HttpLoop;
}

// What a command body may use besides its keyed arguments.
struct AppHandle {
    AppState& state;
    ShellServices& shell;
    // Where worker-pool rows run; nullptr: the process pool (WorkerPool::process_pool).
    WorkerPool* worker_pool = nullptr;
    // Where network rows wait for their exchanges; nullptr: the process loop (HttpLoop::process_loop).
    platform::HttpLoop* http_loop = nullptr;
};

enum class RunsOn { window_thread, worker_pool };

// A row's entry: decodes the row's argument record from the call, then runs its handler with it.
using CommandRun = Result<Json> (*)(AppHandle& app, const CommandArgs& args);

// A network row's work, split where it stops holding a thread: the handler takes the decoded
// record (on the pool) and returns the start of the work, which begins its exchange, hands
// `LaterAnswer` on to its completion and returns; the call's arguments are let go in between.
using NetworkStart = UniqueFunction<void(LaterAnswer later)>;
using NetworkRun = Result<NetworkStart> (*)(AppHandle& app, const CommandArgs& args);

struct CommandRow {
    std::string_view name;
    RunsOn runs_on;
    // nullptr while the work behind the command is not built (and, for a network row, no
    // `network_run` is set): the command then answers as an unknown name does.
    CommandRun run;
    // Worker-pool rows: the answer when the work ends without returning (it threw, or the pool
    // cancelled it). Rejected with `prefix` directly followed by the pool's description of the
    // failure; when `fallback` is set, resolved instead with the record it builds from that text.
    struct WorkFailureAnswer {
        std::string_view prefix;
        Json (*fallback)(std::string message) = nullptr;
    } on_work_failure = {};
    // Worker-pool rows whose work waits on the network: set in place of `run`. The work holds no
    // pool thread while its exchange is under way.
    NetworkRun network_run = nullptr;

    bool built() const { return run || network_run; }
};

// A row's entry (CommandRun or NetworkRun): decodes `Args`, then hands it to `Handler`.
template <typename Args, auto Handler>
std::invoke_result_t<decltype(Handler), AppHandle&, Args> decode_and_run(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(Args decoded, decode_args<Args>(args));
    return Handler(app, std::move(decoded));
}

// A row: the command `name` runs `Handler` with its record `Args` on `runs_on`.
template <typename Args, Result<Json> (*Handler)(AppHandle&, Args)>
constexpr CommandRow command(std::string_view name, RunsOn runs_on,
                             CommandRow::WorkFailureAnswer on_work_failure = {}) {
    return CommandRow{name, runs_on, decode_and_run<Args, Handler>, on_work_failure};
}

// A worker-pool row whose work waits on the network (see NetworkStart).
template <typename Args, Result<NetworkStart> (*Handler)(AppHandle&, Args)>
constexpr CommandRow network_command(std::string_view name, CommandRow::WorkFailureAnswer on_work_failure) {
    return CommandRow{name, RunsOn::worker_pool, nullptr, on_work_failure, decode_and_run<Args, Handler>};
}

// The program's commands: the interface's 39 and the page's acknowledgement of terminal output.
inline constexpr std::size_t kCommandCount = 40;

// Every command once, in the order they are defined.
std::span<const CommandRow, kCommandCount> command_table();

// Looks `call.name` up in `table` (byte for byte) and answers the call: now, or later for
// worker-pool rows; a name no built row has is rejected with command_not_found_text. Window thread
// only.
void invoke_handler(std::span<const CommandRow> table, AppHandle& app, CommandCall& call);

// "Command {name} not found": the answer for a name nobody takes, a plugin's command included.
std::string command_not_found_text(std::string_view name);

}  // namespace trevalune
