#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app_context.h"
#include "app/app_setup.h"
#include "app/diag_log.h"
#include "app/panic.h"

namespace trevalune {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextThread {
    std::optional<AppContext> context;
    bool failed = false;
};

void* build_context_thread(void* raw) {
    auto* state = static_cast<ContextThread*>(raw);
    try {
        state->context = build_app_context();
    } catch (...) {
        log_panic(describe_exception(std::current_exception()));
        state->failed = true;
    }
    return nullptr;
}

// Builds the context on a dedicated 8 MiB thread and waits for it.
AppContext build_context_on_big_stack() {
    ContextThread state;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackBytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, build_context_thread, &state);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    pthread_join(thread, nullptr);
    if (state.failed || !state.context) {
        std::fputs("the generated application context panicked during creation\n", stderr);
        std::exit(101);
    }
    return std::move(*state.context);
}

}  // namespace

void run() {
    install_panic_hook();
    diag_log("run() start");
    static AppState state;  // lives until the process ends
    AppContext context = build_context_on_big_stack();
    (void)context;
    // FIXME: the window and its event loop come with the desktop shell; until then the program
    // runs its set-up step without a window and ends.
    struct NoShell final : ShellServices {
        void post_to_window_thread(std::function<void()> task) override { task(); }
        void emit_event(std::string_view, Json) override {}
        std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
    };
    static NoShell shell;
    AppHandle app{state, shell};
    app_setup(app, nullptr);
    std::exit(0);
}

}  // namespace trevalune
