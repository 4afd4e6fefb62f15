#include "app/async_commands.h"
#include "app/command_table.h"
#include "app/panic.h"

namespace trevalune {
namespace {

const CommandRow* find_row(std::span<const CommandRow> table, std::string_view name) {
    for (const CommandRow& row : table)
        if (row.name == name && row.handler) return &row;
    return nullptr;
}

Answer run_guarded(const CommandRow& row, AppHandle& app, const Payload& payload) {
    try {
        const CommandArgs args(row.name, payload);
        Result<Json> result = row.handler(app, args);
        if (!result) return Answer::reject(std::move(result).error().text);
        return Answer::resolve(std::move(result).value());
    } catch (...) {
        // One command's fault ends that call only: it is logged like a panic and rejected, and the
        // program keeps serving every other call.
        const PanicInfo info = describe_exception(std::current_exception());
        log_panic(info);
        return Answer::reject("command " + std::string(row.name) + " panicked: " + info.message);
    }
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool invoke_handler(std::span<const CommandRow> table, AppHandle& app, CommandCall& call) {
    const CommandRow* row = find_row(table, call.name);
    if (!row) return false;
    switch (row->runs_on) {
    case RunsOn::window_thread:
        std::move(call.responder).answer(run_guarded(*row, app, call.payload));
        return true;
    case RunsOn::worker_pool:
        dispatch_to_worker_pool(*row, app, call);
        return true;
    }
    return false;
}

}  // namespace trevalune
