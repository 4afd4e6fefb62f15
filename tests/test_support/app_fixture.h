#pragma once
// The app as the command tests run it: a fresh scratch folder whose "rt" is the runtime root, a
// fake shell, the one state, and calls through a command table answered as the shell would.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/command_table.h"
#include "test_support/fake_shell.h"
#include "test_support/scratch_dir.h"

namespace trevalune::testing {

class AppTest : public ::testing::Test {
protected:
    // Whether start-up named a data directory (then `data`) or none.
    enum class DataDir { none, in_scratch };

    explicit AppTest(std::span<const CommandRow> table = command_table(), DataDir data_dir = DataDir::none)
        : state(data_dir == DataDir::in_scratch ? std::optional(data) : std::nullopt), m_table(table) {}

    Answer call(std::string name, Payload payload = Json::object()) {
        return call_command(m_table, app, shell, std::move(name), std::move(payload));
    }

    ScratchDir scratch;
    ScopedEnv runtime_root{"CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string()};
    const std::filesystem::path data = scratch / "data";
    FakeShell shell;  // before the state: sessions end before the shell they emit to
    AppState state;
    AppHandle app{state, shell};

private:
    std::span<const CommandRow> m_table;
};

}  // namespace trevalune::testing
