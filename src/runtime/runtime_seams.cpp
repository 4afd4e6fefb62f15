#include "runtime/runtime_seams.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/disk_space.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "support/uuid.h"

namespace trevalune::runtime {
namespace {

std::optional<std::string> read_proc_stat(std::uint32_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    auto text = platform::read_all(file.get());
    if (!text) return std::nullopt;
    return std::move(text).value();
}

RuntimeSeams& current() {
    static RuntimeSeams seams = default_runtime_seams();
    return seams;
}

}  // namespace

RuntimeSeams default_runtime_seams() {
    return RuntimeSeams{
        .read_process_stat = read_proc_stat,
        .available_bytes = platform::available_disk_bytes,
        .new_uuid = new_uuid_v4,
        .before_breaking_stale_lock = [] {},
    };
}

const RuntimeSeams& runtime_seams() { return current(); }

ScopedRuntimeSeams::ScopedRuntimeSeams(RuntimeSeams seams) : m_previous(std::exchange(current(), std::move(seams))) {}

ScopedRuntimeSeams::~ScopedRuntimeSeams() { current() = std::move(m_previous); }

std::string new_hex_name() {
    std::string hex;
    for (const char c : runtime_seams().new_uuid())
        if (c != '-') hex.push_back(c);
    return hex;
}

}  // namespace trevalune::runtime
