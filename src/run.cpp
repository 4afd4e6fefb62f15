#include "run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/app_setup.h"
#include "app/diag_log.h"
#include "app/panic.h"
#include "app/single_instance.h"
#include "platform/descriptor_limit.h"
#include "platform/user_folders.h"
#include "shell/app_context.h"
#include "shell/shell_app.h"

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
        state->context = embedded_app_context();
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
    if (created != 0) panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    pthread_join(thread, nullptr);
    if (state.failed || !state.context) {
        std::fputs("the generated application context panicked during creation\n", stderr);
        std::exit(101);
    }
    return std::move(*state.context);
}

}  // namespace

void run() {
    // 1. Every later panic, on any thread, reaches the log.
    install_panic_hook();
    // 2.
    diag_log("run() start");
    // Before any thread starts: a socket per waiting HTTP request may need more descriptors than the
    // usual soft limit of 1,024; children get that limit back.
    platform::raise_descriptor_limit();
    // The per-user application data folder, named once from the identifier the build compiled in:
    // the state keeps it, and its stores keep their files there.
    const std::optional<std::filesystem::path> app_data_dir = platform::app_data_directory(embedded_app_identifier());
    // One instance per profile: a later start hands over to the running one and ends here, before
    // anything of the profile is read or written.
    const platform::ProfileClaim* const claim = claim_profile_or_hand_over(app_data_dir);
    // 3. The plugins, in this order; each reads its settings from the context when the
    //    application is built.
    shell::ApplicationBuilder builder;
    builder.plugin(shell::make_opener_plugin())
        .plugin(shell::make_dialog_plugin())
        .plugin(shell::make_store_plugin(app_data_dir.value_or(".")));
    // 4. Lives until the process ends: never dropped, also not at exit.
    AppState& state = *new AppState(app_data_dir);
    builder.manage(state);
    // 5.
    builder
        .setup([claim](AppHandle& app, MainWindow* main_window) {
            app_setup(app, main_window);
            if (claim) present_on_later_starts(*claim, app.shell, main_window);
        })
        .invoke_handler([](AppHandle& app, CommandCall& call) { invoke_handler(command_table(), app, call); });
    // 6.
    AppContext context = build_context_on_big_stack();
    // 7.
    auto application = std::move(builder).build(context);
    if (!application) panic("error while running Corventis Trevalune: " + application.error_text());
    // 8. The event loop ends the process.
    (*application)->run();
    std::abort();  // not reached: run() ends the process
}

}  // namespace trevalune
