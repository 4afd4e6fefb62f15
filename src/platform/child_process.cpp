#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/descriptor_limit.h"
#include "platform/exec_search.h"
#include "platform/process_tree.h"
#include "support/os_error.h"

namespace trevalune::platform {
namespace {

// Everything the child needs, built before fork: after it only async-signal-safe calls run.
struct ExecPlan {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> variables;  // "NAME=value"
    std::vector<std::string> directories;
    ChildCommand::NoDirectory no_directory = ChildCommand::NoDirectory::stay;
    int program_fd = -1;
    std::vector<char*> argv;
    std::vector<char*> envp;

    // Points argv and envp at the strings; called once the plan stays where it is.
    void point_arrays() {
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
};

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<ExecPlan> plan_exec(const ChildCommand& command) {
    const Error invalid = os_error(EINVAL);
    ExecPlan plan;
    if (holds_nul(command.program)) return invalid;
    for (const std::string& argument : command.argv) {
        if (holds_nul(argument)) return invalid;
        plan.arguments.push_back(argument);
    }
    for (const auto& [name, value] : command.environment) {
        if (name.empty() || name.find('=') != std::string::npos || holds_nul(name) || holds_nul(value)) return invalid;
        plan.variables.push_back((name + "=").append(value));
    }
    for (const std::string& directory : command.directories) {
        if (holds_nul(directory)) return invalid;
        plan.directories.push_back(directory);
    }
    plan.no_directory = command.no_directory;
    plan.program_fd = command.program_fd;
    if (plan.program_fd < 0) plan.path = program_to_exec(command.program, command.environment);
    return plan;
}

[[noreturn]] void report_and_exit(int error_fd, int error_number) {
    while (::write(error_fd, &error_number, sizeof error_number) < 0 && errno == EINTR) {}
    ::_exit(127);
}

void close_from(int lowest) {
    if (::close_range(static_cast<unsigned>(lowest), ~0U, 0) == 0) return;
    // Kernels before 5.9: close one by one up to the descriptor limit.
    rlimit limit{};
    const rlim_t highest =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = static_cast<rlim_t>(lowest); fd < highest; ++fd) ::close(static_cast<int>(fd));
}

// In the child, between fork and exec.
[[noreturn]] void exec_child(const ExecPlan& plan, const ChildStreams& streams, int error_fd) {
    // Dispositions this program set (an ignored SIGPIPE, say) must not leak into the child.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    sigset_t empty;
    ::sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    restore_descriptor_limit_in_child();

    if (const int failure = lift_above_standard_streams(error_fd)) report_and_exit(error_fd, failure);
    // The file to run goes above 4 first, so placing the error pipe on 3 cannot close it.
    int program_fd = plan.program_fd;
    if (program_fd >= 0) {
        program_fd = ::fcntl(program_fd, F_DUPFD_CLOEXEC, 5);
        if (program_fd < 0) report_and_exit(error_fd, errno);
    }
    if (const int failure = streams.set_up_in_child()) report_and_exit(error_fd, failure);
    if (error_fd != 3) {
        if (::dup3(error_fd, 3, O_CLOEXEC) < 0) report_and_exit(error_fd, errno);
        error_fd = 3;
    }
    if (program_fd >= 0) {
        // dup2 leaves descriptor 4 open across exec.
        if (::dup2(program_fd, 4) < 0) report_and_exit(error_fd, errno);
        program_fd = 4;
    }
    close_from(program_fd >= 0 ? 5 : 4);

    if (!plan.directories.empty()) {
        int failure = 0;
        for (const std::string& directory : plan.directories) {
            if (::chdir(directory.c_str()) == 0) {
                failure = 0;
                break;
            }
            failure = errno;
        }
        if (failure != 0 && plan.no_directory == ChildCommand::NoDirectory::fail) report_and_exit(error_fd, failure);
    }
    if (program_fd >= 0)
        ::execveat(program_fd, "", plan.argv.data(), plan.envp.data(), AT_EMPTY_PATH);
    else
        ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
    report_and_exit(error_fd, errno);
}

// Three pipes, the child's ends placed on its standard streams.
class PipedStreams final : public ChildStreams {
public:
    static Result<PipedStreams> open(ChildProcess::StandardInput input) {
        PipedStreams streams;
        for (int stream = 0; stream < 3; ++stream) {
            if (stream == 0 && input == ChildProcess::StandardInput::null) {
                streams.m_child[0].reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                if (!streams.m_child[0].valid()) return last_os_error();
                continue;
            }
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return last_os_error();
            // Standard input: the child reads; output and errors: the child writes.
            streams.m_child[stream].reset(stream == 0 ? fds[0] : fds[1]);
            streams.m_parent[stream].reset(stream == 0 ? fds[1] : fds[0]);
        }
        return streams;
    }

    int set_up_in_child() const noexcept override {
        if (::setpgid(0, 0) != 0) return errno;
        int fds[3];
        for (int stream = 0; stream < 3; ++stream) {
            fds[stream] = m_child[stream].get();
            if (const int failure = lift_above_standard_streams(fds[stream])) return failure;
        }
        for (int stream = 0; stream < 3; ++stream)
            if (::dup2(fds[stream], stream) < 0) return errno;
        return 0;
    }

    UniqueFd m_child[3];
    UniqueFd m_parent[3];
};

}  // namespace

int lift_above_standard_streams(int& fd) noexcept {
    if (fd > 2) return 0;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    fd = moved;
    return 0;
}

Result<DetachedStreams> DetachedStreams::open() {
    DetachedStreams streams;
    streams.m_null.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!streams.m_null.valid()) return last_os_error();
    return streams;
}

int DetachedStreams::set_up_in_child() const noexcept {
    if (::setsid() < 0) return errno;
    int fd = m_null.get();
    if (const int failure = lift_above_standard_streams(fd)) return failure;
    for (int stream = 0; stream < 3; ++stream)
        if (::dup2(fd, stream) < 0) return errno;
    return 0;
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const ChildCommand& command, const ChildStreams& streams) {
    TRY_ASSIGN(ExecPlan plan, plan_exec(command));
    plan.point_arrays();
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return last_os_error();
    UniqueFd error_read(pipe_fds[0]);
    UniqueFd error_write(pipe_fds[1]);

    // No signal handler of ours may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t original;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &original);
    const pid_t pid = ::fork();
    if (pid == 0) exec_child(plan, streams, error_write.get());
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &original, nullptr);
    if (pid < 0) return os_error(fork_error);

    std::unique_ptr<ChildProcess> child(new ChildProcess(pid));
    error_write.reset();
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(error_read.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        child->reap();
        return os_error(exec_error);
    }
    return child;
}

Result<ChildProcess::Piped> ChildProcess::spawn_piped(const ChildCommand& command, StandardInput input) {
    TRY_ASSIGN(PipedStreams streams, PipedStreams::open(input));
    TRY_ASSIGN(std::unique_ptr<ChildProcess> process, spawn(command, streams));
    // The child's ends close with `streams`: the parent keeps only its own.
    return Piped{std::move(process), std::move(streams.m_parent[0]), std::move(streams.m_parent[1]),
                 std::move(streams.m_parent[2])};
}

Result<void> ChildProcess::spawn_detached(const ChildCommand& command) {
    TRY_ASSIGN(DetachedStreams streams, DetachedStreams::open());
    TRY_ASSIGN(std::unique_ptr<ChildProcess> process, spawn(command, streams));
    std::shared_ptr<ChildProcess> reaped(std::move(process));
    try {
        std::thread([reaped] { reaped->reap(); }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: leave the child to run (a zombie once it ends) rather than kill
        // what the user is about to use.
        new std::shared_ptr<ChildProcess>(reaped);
    }
    return {};
}

ChildProcess::~ChildProcess() {
    bool reaped = false;
    {
        std::lock_guard lock(m_mutex);
        reaped = m_status.has_value() || m_let_go;
    }
    if (!reaped) {
        kill_tree();
        reap();
    }
}

void ChildProcess::kill_tree() {
    std::lock_guard lock(m_mutex);
    if (m_status) return;
    // Collected before anything dies: a killed parent's children lose their link to it.
    const std::vector<pid_t> descendants = process_descendants(m_pid);
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    for (const pid_t descendant : descendants) ::kill(descendant, SIGKILL);
}

void ChildProcess::record(int wait_status) {
    ExitStatus status;
    if (WIFEXITED(wait_status)) status.code = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) status.signal = WTERMSIG(wait_status);
    m_status = status;
}

ExitStatus ChildProcess::reap() {
    // Wait without reaping, so the pid stays ours while kill_tree may still use it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    std::lock_guard lock(m_mutex);
    if (m_status) return *m_status;
    int wait_status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(m_pid, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == m_pid)
        record(wait_status);
    else
        m_status = ExitStatus{};  // reaped elsewhere (SIGCHLD ignored): nothing left to wait for
    return *m_status;
}

std::optional<ExitStatus> ChildProcess::try_reap() {
    std::lock_guard lock(m_mutex);
    if (m_status) return m_status;
    int wait_status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(m_pid, &wait_status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) return std::nullopt;
    if (waited == m_pid)
        record(wait_status);
    else
        m_status = ExitStatus{};
    return m_status;
}

Result<UniqueFd> ChildProcess::open_exit_watch() const {
    // glibc has no wrapper before 2.36; a pidfd is always close-on-exec.
    const long fd = ::syscall(SYS_pidfd_open, m_pid, 0);
    if (fd < 0) return last_os_error();
    return UniqueFd(static_cast<int>(fd));
}

bool ChildProcess::has_exited() {
    {
        std::lock_guard lock(m_mutex);
        if (m_status) return true;
    }
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) return true;  // no such child left to wait for
    }
    return info.si_pid == m_pid;
}

}  // namespace trevalune::platform
