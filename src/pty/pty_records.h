#pragma once
// The terminal records exchanged with the page: command arguments and event payloads.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"

namespace trevalune {

// Argument of `pty_spawn` (key `options`). Missing or null optional keys mean "not given".
struct PtySpawnOptions {
    std::optional<std::string> cwd;
    std::optional<std::string> shell;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    // In the order the page gave them.
    std::optional<std::vector<std::pair<std::string, std::string>>> env;
    std::optional<std::vector<std::string>> args;
};

// Argument of `pty_write` (key `payload`).
struct PtyWritePayload {
    std::string id;
    std::string data;
};

// Payload of "pty-exit"; `code` is always null because the exit status is not collected.
struct PtyExitEvent {
    std::string id;
    std::optional<std::int32_t> code;
};

template <>
struct JsonDecoder<PtySpawnOptions> {
    static Result<PtySpawnOptions> decode(const Json& value);
};

template <>
struct JsonDecoder<PtyWritePayload> {
    static Result<PtyWritePayload> decode(const Json& value);
};

Json to_json(const PtyExitEvent& event);

}  // namespace trevalune
