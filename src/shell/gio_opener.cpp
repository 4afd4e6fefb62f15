// Opening a link with the desktop's default handler through GIO, without waiting for it.

#include <gio/gio.h>

#include <string>
#include <utility>

#include "shell/gtk_services.h"

namespace trevalune::shell {
namespace {

// Keeps the address and the callback alive across the asynchronous launch: allocated in open_uri,
// freed when the launch reports back.
struct PendingOpen {
    std::string uri;
    UniqueFunction<void(Result<void>)> done;
};

class GioOpener final : public SystemOpener {
public:
    void open_uri(std::string uri, UniqueFunction<void(Result<void>)> done) override {
        GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
        auto* pending = new PendingOpen{std::move(uri), std::move(done)};
        // The plus turns the captureless lambda into the plain function pointer GIO expects, so
        // its state has to travel through the data argument.
        g_app_info_launch_default_for_uri_async(
            pending->uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                // Takes ownership back, so the request is freed on both ways out, after done has
                // run.
                std::unique_ptr<PendingOpen> opened(static_cast<PendingOpen*>(data));
                GError* error = nullptr;
                if (g_app_info_launch_default_for_uri_finish(result, &error)) return opened->done({});
                const std::string text =
                    "Failed to open " + opened->uri + ": " + (error ? error->message : "unknown error");
                // The message has been copied into text by now, so the error can be freed.
                g_clear_error(&error);
                opened->done(Error::of(text));
            },
            pending);
        if (launch) g_object_unref(launch);
    }
};

}  // namespace

std::unique_ptr<SystemOpener> make_gio_opener() { return std::make_unique<GioOpener>(); }

}  // namespace trevalune::shell
