#include "app/pty_commands.h"

namespace trevalune::commands {

Result<Json> pty_spawn(AppHandle& app, PtySpawnArgs args) {
    TRY_ASSIGN(std::string id, app.state.pty_manager.spawn(app.shell.terminal_events(), args.options));
    return Json(std::move(id));
}

Result<Json> pty_write(AppHandle& app, PtyWriteArgs args) {
    TRY(app.state.pty_manager.write(args.payload.id, args.payload.data));
    return Json(nullptr);
}

Result<Json> pty_resize(AppHandle& app, PtyResizeArgs args) {
    TRY(app.state.pty_manager.resize(args.id, args.cols, args.rows));
    return Json(nullptr);
}

// The length counts what was dispatched to every listener and parsed by the widgets that show it.
Result<Json> pty_ack(AppHandle& app, PtyAckArgs args) {
    app.state.pty_manager.acknowledge(args.id, static_cast<std::size_t>(args.length));
    return Json(nullptr);
}

// PtyManager::kill holds the manager's mutex across removing and releasing the session.
Result<Json> pty_kill(AppHandle& app, PtyKillArgs args) {
    app.state.pty_manager.kill(args.id);
    return Json(nullptr);
}

}  // namespace trevalune::commands
