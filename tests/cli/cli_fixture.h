#pragma once
// The CLI tests' world: a scratch folder holding the runtime root, a HOME and a PATH of its own, and
// stand-in CLIs (the Node script of tools/corventis-cli) placed there under any name, each with its
// own control file, all logging to one file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exec_search.h"
#include "platform/proc_stat.h"
#include "support/json.h"
#include "test_support/files.h"
#include "test_support/scratch_dir.h"

namespace trevalune::testing {

inline const std::filesystem::path kStandInScript =
    std::filesystem::path(TREVALUNE_SOURCE_DIR) / "tools" / "corventis-cli" / "bin" / "corventis.js";

inline std::string original_path() {
    static const std::string path = [] {
        const char* value = std::getenv("PATH");
        return std::string(value ? value : "/usr/local/bin:/usr/bin:/bin");
    }();
    return path;
}

// Running, that is: neither gone nor a zombie nobody has reaped yet.
inline bool process_running(pid_t pid) {
    const auto stat = platform::read_proc_stat(pid);
    return stat && stat->state != 'Z';
}

inline void make_executable(const std::filesystem::path& file) { ::chmod(file.c_str(), 0755); }

class CliTest : public ::testing::Test {
protected:
    CliTest() { std::filesystem::create_directories(home); }

    // A launcher named `name` in `folder` that runs the stand-in with `control` as its control
    // file (none when null). Returns the launcher's path.
    std::filesystem::path place_stand_in(const std::filesystem::path& folder, const std::string& name,
                                         const Json& control = nullptr) {
        std::filesystem::create_directories(folder);
        const std::filesystem::path launcher = folder / name;
        std::string script = "#!/bin/sh\n";
        if (!control.is_null()) {
            const std::filesystem::path control_file = scratch / ("control-" + std::to_string(m_controls++) + ".json");
            write_file(control_file, control.dump());
            script += "CORVENTIS_STANDIN_CONTROL='" + control_file.string() + "' ";
        }
        script += "CORVENTIS_STANDIN_LOG='" + log_file.string() + "' exec '" + node + "' '" + kStandInScript.string() +
                  "' \"$@\"\n";
        write_file(launcher, script);
        make_executable(launcher);
        return launcher;
    }

    // A stand-in that answers "--version" with `version_output`.
    std::filesystem::path place_cli(const std::filesystem::path& folder, const std::string& version_output,
                                    const std::string& name = "corventis") {
        return place_stand_in(folder, name, Json{{"commands", {{"--version", {{"stdout", version_output}}}}}});
    }

    // A shell script of `body` named `name` in `folder`.
    std::filesystem::path place_script(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& body) {
        const std::filesystem::path file = folder / name;
        write_file(file, "#!/bin/sh\n" + body);
        make_executable(file);
        return file;
    }

    // The stand-in's log: one record per run, oldest first.
    std::vector<Json> runs() const {
        std::vector<Json> records;
        const std::string text = read_file(log_file);
        std::size_t begin = 0;
        while (begin < text.size()) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            if (end > begin) records.push_back(Json::parse(text.substr(begin, end - begin)));
            begin = end + 1;
        }
        return records;
    }

    // What runs/ of the runtime root holds.
    std::vector<std::string> leftover_runs() const {
        const auto runs_area = scratch / "rt" / "runs";
        return std::filesystem::exists(runs_area) ? entries_of(runs_area) : std::vector<std::string>{};
    }

    ScratchDir scratch;
    const std::string node = platform::find_on_path("node", original_path()).value_or("node");
    const std::filesystem::path home = scratch / "home";
    const std::filesystem::path log_file = scratch / "runs.jsonl";
    ScopedEnv runtime_root{"CORVENTIS_TREVALUNE_RUNTIME_ROOT", (scratch / "rt").string()};
    ScopedEnv home_variable{"HOME", home.string()};
    // Nothing on PATH unless a test puts it there.
    ScopedEnv path_variable{"PATH", (scratch / "bin").string()};

private:
    int m_controls = 0;
};

}  // namespace trevalune::testing
