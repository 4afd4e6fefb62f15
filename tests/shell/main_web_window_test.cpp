// Window "main" against real GTK (needs a display; ./scripts/test.sh provides Xvfb).

#include "shell/main_web_window.h"

#include <gtest/gtest.h>

#include <chrono>

// Under AddressSanitizer the window's system libraries keep allocations for the life of the process
// that LeakSanitizer reports: fontconfig's caches, the accessibility bridge's D-Bus connection, and
// JavaScriptCore's structures, referenced only from JavaScriptCore's own heap, which LeakSanitizer
// does not scan. They are not leaks of this program, and none of these libraries is called by the
// code these tests cover; every other leak is still reported. Stacks are unwound in full, so the
// patterns see those libraries' frames under the uninstrumented GTK ones. Plain builds never call these.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libatk-bridge-2.0.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace trevalune::shell {
namespace {

bool iterate_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

TEST(MainWebWindow, OpensWithTheManifestsTitleSizeMinimumAndIcon) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    const AppContext context = embedded_app_context();
    bool closed = false;
    WebKitWebContext* web_context = webkit_web_context_new();
    auto window = MainWebWindow::open(
        context, MainWebWindow::Parts{web_context, webkit_user_content_manager_new(), false, [&] { closed = true; }});
    GtkWindow* gtk = window->window();
    ASSERT_NE(gtk, nullptr);
    EXPECT_STREQ(gtk_window_get_title(gtk), "Corventis Trevalune");
    int width = 0, height = 0;
    gtk_window_get_default_size(gtk, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1400, 900));
    GdkPixbuf* icon = gtk_window_get_icon(gtk);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(std::make_pair(gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon)), std::make_pair(256, 256));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));

    const auto visible = window->is_visible();
    ASSERT_TRUE(visible);
    EXPECT_TRUE(*visible);
    EXPECT_TRUE(window->show());
    EXPECT_TRUE(window->set_focus());

    // Asking for less than the minimum gives the minimum.
    gtk_window_resize(gtk, 500, 400);
    EXPECT_TRUE(iterate_until([&] {
        gtk_window_get_size(gtk, &width, &height);
        return width == 960 && height == 600;
    })) << width
        << " x " << height;

    gtk_widget_destroy(GTK_WIDGET(gtk));
    EXPECT_TRUE(closed);
    EXPECT_EQ(window->window(), nullptr);
    const auto gone = window->is_visible();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error_text(), "window main has been closed");
    EXPECT_FALSE(window->show());
    g_object_unref(web_context);
}

}  // namespace
}  // namespace trevalune::shell
