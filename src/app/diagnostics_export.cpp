/*
 * Gathers version, CLI, workspace, settings and log details into one JSON document and writes it
 * to a file named after the current second. The correlation id goes into both the document and the
 * diagnostic log, so the two can be matched. A missing log or CLI is recorded in the document and
 * does not stop the export; a clock before 1970, no usable folder or a failed write does.
 */
#include "app/diagnostics_export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "app/app_info.h"
#include "app/diag_log.h"
#include "platform/directories.h"
#include "platform/download_folder.h"
#include "platform/environment.h"
#include "platform/exec_search.h"
#include "platform/fd_io.h"
#include "platform/file_open.h"
#include "platform/file_status.h"
#include "platform/stored_file.h"
#include "platform/user_folders.h"
#include "runtime/runtime_root.h"
#include "support/json.h"
#include "support/unicode.h"
#include "support/uuid.h"

namespace trevalune {
namespace fs = std::filesystem;

namespace {

std::string without_hyphens(std::string uuid) {
    std::erase(uuid, '-');
    return uuid;
}

}  // namespace

std::optional<std::string> diagnostic_log_tail(const fs::path& path) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer; the check for
    // a regular file then turns it away.
    const auto file = platform::open_file(path, O_RDONLY | O_NONBLOCK);
    if (!file) return std::nullopt;
    const auto info = platform::descriptor_status(file->get());
    if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info->st_size);
    // A log of 3,145,728 bytes is read from offset 2,097,152; one of 1 MiB or less is read from
    // its start.
    if (size > kDiagnosticLogTailBytes &&
        !platform::seek_to(file->get(), static_cast<off_t>(size - kDiagnosticLogTailBytes)))
        return std::nullopt;
    auto bytes = platform::read_all(file->get());
    if (!bytes) return std::nullopt;
    // Lines appended while it was read make it longer; the tail is still the last 1 MiB.
    std::string_view kept = *bytes;
    if (kept.size() > kDiagnosticLogTailBytes) kept.remove_prefix(kept.size() - kDiagnosticLogTailBytes);
    // The cut is made by bytes and can split a multi-byte character, so the text must be decoded
    // lossily before it goes into JSON.
    return utf8_lossy(kept);
}

Result<std::string> export_diagnostics(const AppState& state, const DiagnosticsClock& clock) {
    const auto since_epoch = clock.now().time_since_epoch();
    // Seconds go into the id and the file name, so a time before the epoch is refused before
    // anything is written.
    if (since_epoch.count() < 0) return Error::of("System clock error: second time provided was later than self");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // At second 1700000000 the id is "tv-1700000000-" followed by the UUID with its hyphens
    // removed.
    const std::string correlation_id =
        "tv-" + std::to_string(seconds) + "-" + without_hyphens(clock.new_uuid ? clock.new_uuid() : new_uuid_v4());

    std::optional<std::string> log_tail;
    if (const auto log_path = runtime::diagnostic_log_path()) log_tail = diagnostic_log_tail(*log_path);

    // One lookup feeds both members below, so "path" is null exactly when "detected" is false.
    const auto cli = platform::find_on_path("corventis", platform::program_search_path());

    SortedJson document;
    document["schemaVersion"] = 1;
    document["correlationId"] = correlation_id;
    document["createdAtUnix"] = seconds;
    document["trevaluneVersion"] = kAppVersion;
    document["platform"] = "linux";
    document["cli"] = {{"detected", cli.has_value()},
                       {"path", cli ? SortedJson(utf8_lossy(*cli)) : SortedJson(nullptr)}};
    document["workspaceCount"] = state.workspace_store.list().size();
    // Passing the settings through text rebuilds them as SortedJson, so their nested keys are
    // sorted like the rest.
    document["settings"] = SortedJson::parse(to_compact_json(to_json(state.settings_store.get())));
    document["diagnosticLog"] = log_tail ? *log_tail : "No diagnostic log was found.";
    document["privacy"] = "No Corventis auth token, password, or BYOK API key is included.";

    std::optional<fs::path> folder = platform::downloads_directory();
    if (!folder) folder = state.app_data_dir;
    if (!folder) return Error::of("Could not resolve diagnostics output directory: unknown path");
    if (auto made = platform::make_directories(*folder, 0777); !made)
        return Error::of("Could not create diagnostics output directory: " + made.error_text());
    const fs::path file = *folder / ("corventis-trevalune-support-" + std::to_string(seconds) + ".json");
    // With `replace`, bytes that are not valid UTF-8 become replacement characters; the default
    // handler would throw instead.
    const std::string text = document.dump(2, ' ', false, SortedJson::error_handler_t::replace);
    // Written beside the name and renamed over it: a link planted at the name is replaced, never
    // followed, and an earlier export of the same second is still replaced.
    if (auto written = platform::StoredFile(file).replace(text); !written)
        return Error::of("Could not write diagnostics: " + written.error_text());

    // The tail was read earlier, so this line is not in the export it reports.
    diag_log("diagnostics exported correlation_id=" + correlation_id + " path=" + file.string());
    return utf8_lossy(file.string());
}

namespace commands {

// The `trevalune::` below is needed: inside this namespace the bare name finds the command itself.
Result<Json> export_diagnostics(AppHandle& app, NoArgs) {
    TRY_ASSIGN(std::string path, trevalune::export_diagnostics(app.state));
    return Json(std::move(path));
}

}  // namespace commands
}  // namespace trevalune
