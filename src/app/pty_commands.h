/*
 * Each record pairs its members with the page's JSON keys through keys(), and the matching handler
 * passes them to the terminal session manager. Spawning returns the id that the write, resize,
 * acknowledge and kill commands then use to name their session.
 */
#pragma once
// The terminal sessions' commands and their argument records.

#include <cstdint>
#include <string>
#include <tuple>

#include "app/command_table.h"
#include "pty/pty_records.h"

namespace trevalune::commands {

struct PtySpawnArgs {
    PtySpawnOptions options;
    static constexpr auto keys() { return std::tuple{arg("options", &PtySpawnArgs::options)}; }
};

// The session id and the data travel together inside one "payload" object, whereas resize, ack and
// kill take "id" as a key of its own.
struct PtyWriteArgs {
    PtyWritePayload payload;
    static constexpr auto keys() { return std::tuple{arg("payload", &PtyWriteArgs::payload)}; }
};

struct PtyResizeArgs {
    std::string id;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    static constexpr auto keys() {
        return std::tuple{arg("id", &PtyResizeArgs::id), arg("cols", &PtyResizeArgs::cols),
                          arg("rows", &PtyResizeArgs::rows)};
    }
};

// The page is done with `length` UTF-16 code units of the session's output.
struct PtyAckArgs {
    std::string id;
    // Read as 64 bits, then cast to std::size_t by the handler.
    std::uint64_t length = 0;
    static constexpr auto keys() { return std::tuple{arg("id", &PtyAckArgs::id), arg("length", &PtyAckArgs::length)}; }
};

struct PtyKillArgs {
    std::string id;
    static constexpr auto keys() { return std::tuple{arg("id", &PtyKillArgs::id)}; }
};

Result<Json> pty_spawn(AppHandle& app, PtySpawnArgs args);
Result<Json> pty_write(AppHandle& app, PtyWriteArgs args);
Result<Json> pty_resize(AppHandle& app, PtyResizeArgs args);
Result<Json> pty_kill(AppHandle& app, PtyKillArgs args);
Result<Json> pty_ack(AppHandle& app, PtyAckArgs args);

}  // namespace trevalune::commands
