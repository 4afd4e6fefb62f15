#include "platform/environment.h"
#include "shell/webkit_parts.h"

namespace trevalune::shell {

namespace {

// The web process's own memory target. Its engine keeps what a burst of work left (a terminal
// flood's strings, the code compiled for them) until memory runs short, which by default is
// gigabytes away. Above the strict mark (300 MB) it collects garbage and drops compiled code, so
// what the floods of six panes left is given back rather than held for good; above the
// conservative mark (200 MB) it only trims its caches. A workspace at rest takes some 150 MB and a
// pane's full scrollback some 15 MB, so everyday work stays below the strict mark, and a flood
// pays for one release every ten seconds at most. No kill mark: the page is never ended for its
// size.
constexpr guint kMemoryLimitMb = 400;
constexpr double kConservativeShare = 0.5;
constexpr double kStrictShare = 0.75;
constexpr double kPollSeconds = 10.0;

// The script engine collects at least every 64 MB allocated, and each collection is a full one. By
// default it sizes its collections to the machine's memory and, with gigabytes free, lets a flood's
// strings pile up for hundreds of megabytes; those that outlive a young collection (a pane's output
// still waiting to be parsed) then wait for a full one, which an idle page may never trigger, and
// the web process kept up to 500 MB after six panes' floods. Bounded and full, the flood's peak
// fell by about a third, and its strings are given back with the collection after it; parsing
// was no slower.
constexpr const char* kCollectEveryBytes = "67108864";

}  // namespace

void tune_script_engine() {
    platform::set_own_variable("JSC_gcMaxHeapSize", kCollectEveryBytes);
    platform::set_own_variable("JSC_useGenerationalGC", "false");
}

WebKitWebContext* make_web_context() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMb);
    // Strict before conservative: each setter refuses a mark on the wrong side of the other one,
    // and the conservative 0.5 is not below the default strict 0.5.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrictShare);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, kConservativeShare);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kPollSeconds);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

}  // namespace trevalune::shell
