#include "app/command_handlers.h"
#include "pty/pty_records.h"

namespace trevalune::commands {

Result<Json> pty_spawn(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(const PtySpawnOptions options, args.record<PtySpawnOptions>("options"));
    TRY_ASSIGN(std::string id, app.state.pty_manager.spawn(app.shell.terminal_events(), options));
    return Json(std::move(id));
}

Result<Json> pty_write(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(const PtyWritePayload payload, args.record<PtyWritePayload>("payload"));
    TRY(app.state.pty_manager.write(payload.id, payload.data));
    return Json(nullptr);
}

Result<Json> pty_resize(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(const std::string id, args.string("id"));
    TRY_ASSIGN(const std::uint16_t cols, args.count16("cols"));
    TRY_ASSIGN(const std::uint16_t rows, args.count16("rows"));
    TRY(app.state.pty_manager.resize(id, cols, rows));
    return Json(nullptr);
}

// The page is done with `length` UTF-16 code units of the session's output (dispatched to every
// listener and parsed by the widgets that show it).
Result<Json> pty_ack(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(const std::string id, args.string("id"));
    TRY_ASSIGN(const std::uint64_t length, args.required<std::uint64_t>("length"));
    app.state.pty_manager.acknowledge(id, static_cast<std::size_t>(length));
    return Json(nullptr);
}

// PtyManager::kill holds the manager's mutex across removing and releasing the session.
Result<Json> pty_kill(AppHandle& app, const CommandArgs& args) {
    TRY_ASSIGN(const std::string id, args.string("id"));
    app.state.pty_manager.kill(id);
    return Json(nullptr);
}

}  // namespace trevalune::commands
