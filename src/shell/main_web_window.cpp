#include "shell/main_web_window.h"

#include <string>

#include "platform/graphics_device.h"
#include "shell/app_origin.h"

namespace trevalune::shell {
namespace {

Error window_gone() { return Error::of("window main has been closed"); }

}  // namespace

std::unique_ptr<MainWebWindow> MainWebWindow::open(const AppContext& context, Parts parts) {
    std::unique_ptr<MainWebWindow> self(new MainWebWindow);
    const WindowConfig& config = context.window;
    self->m_on_closed = std::move(parts.on_closed);

    self->m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(self->m_window);
    const std::string title(config.title);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry minimum{};
    minimum.min_width = config.min_width;
    minimum.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    // The raw pixels are used in place: nothing is decoded, nothing copied.
    if (context.icon.rgba.size() == static_cast<std::size_t>(context.icon.width) * context.icon.height * 4) {
        self->m_icon =
            gdk_pixbuf_new_from_data(context.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, context.icon.width,
                                     context.icon.height, context.icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(window, self->m_icon);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Layers are composited with OpenGL only on a graphics card. Emulated on the processor (no
    // render node: a virtual display, a container), it costs the web process about 100 MiB more and
    // the first frame its shader compiles, and draws no faster than the engine's own painting.
    // (A page at rest then presents no frame, which the automation's screenshot waits for; the
    // real-window tests' harness keeps the page repainting while it takes one.)
    if (!platform::has_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    self->m_view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", parts.web_context, "user-content-manager", parts.content_manager,
        "settings", settings, "is-controlled-by-automation", parts.controlled_by_automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(parts.content_manager);  // the view holds it now
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->m_view));
    g_signal_connect(self->m_window, "destroy", G_CALLBACK(&MainWebWindow::on_destroy), self.get());

    gtk_widget_show_all(self->m_window);
    gtk_widget_grab_focus(GTK_WIDGET(self->m_view));
    webkit_web_view_load_uri(self->m_view, page_url(config.url).c_str());
    return self;
}

MainWebWindow::~MainWebWindow() {
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
    if (m_icon) g_object_unref(m_icon);
}

void MainWebWindow::on_destroy(GtkWidget*, gpointer raw) {
    auto* self = static_cast<MainWebWindow*>(raw);
    self->m_window = nullptr;
    self->m_view = nullptr;
    if (self->m_on_closed) self->m_on_closed();
}

Result<bool> MainWebWindow::is_visible() {
    if (!m_window) return window_gone();
    return gtk_widget_get_visible(m_window) != FALSE;
}

Result<void> MainWebWindow::show() {
    if (!m_window) return window_gone();
    gtk_widget_show(m_window);
    return {};
}

Result<void> MainWebWindow::set_focus() {
    if (!m_window) return window_gone();
    gtk_window_present(GTK_WINDOW(m_window));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return {};
}

}  // namespace trevalune::shell
