/*
 * Finds the row for a call and either runs its handler here and answers at once, or passes the
 * call on to the worker pool to be answered later.
 */
#include "app/async_commands.h"
#include "app/command_table.h"
#include "app/panic_guard.h"
#include "support/unicode.h"

namespace trevalune {
namespace {

// Skips rows with no entry, so an unbuilt command looks unknown to the caller.
const CommandRow* find_row(std::span<const CommandRow> table, std::string_view name) {
    for (const CommandRow& row : table)
        if (row.name == name && row.built()) return &row;
    return nullptr;
}

// Calls `row.run` unchecked, so a window-thread row must have it set.
Answer run_guarded(const CommandRow& row, AppHandle& app, Payload& payload) {
    Answer answer;
    const auto panicked = catch_panic([&] {
        const CommandArgs args(row.name, payload);
        Result<Json> result = row.run(app, args);
        answer = result ? Answer::resolve(std::move(result).value()) : Answer::reject(std::move(result).error().text);
    });
    // Checked before `answer` is used, since a default Answer counts as resolved and would report
    // a panic as success.
    if (panicked) return Answer::reject(command_panicked_text(row.name, *panicked));
    return answer;
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
    return "Command " + shortened_for_message(name) + " not found";
}

void invoke_handler(std::span<const CommandRow> table, AppHandle& app, CommandCall& call) {
    const CommandRow* row = find_row(table, call.name);
    if (!row) return std::move(call.responder).reject(command_not_found_text(call.name));
    switch (row->runs_on) {
        case RunsOn::window_thread:
            return std::move(call.responder).answer(run_guarded(*row, app, call.payload));
        case RunsOn::worker_pool:
            return dispatch_to_worker_pool(*row, app, call);
    }
}

}  // namespace trevalune
