#pragma once
// Window "main": a GTK top-level window holding the one web view. Internal to src/shell; window
// thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "app/app_setup.h"
#include "shell/app_context.h"

namespace trevalune::shell {

class MainWebWindow final : public MainWindow {
public:
    struct Parts {
        WebKitWebContext* web_context;
        WebKitUserContentManager* content_manager;  // taken
        bool controlled_by_automation;
        std::function<void()> on_closed;  // the window is gone
    };

    // Builds the window from the context's window settings and icon, shows it and loads its page.
    static std::unique_ptr<MainWebWindow> open(const AppContext& context, Parts parts);
    ~MainWebWindow() override;

    GtkWindow* window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }
    WebKitWebView* view() const { return m_view; }

    Result<bool> is_visible() override;
    Result<void> show() override;
    Result<void> set_focus() override;

private:
    MainWebWindow() = default;
    static void on_destroy(GtkWidget* widget, gpointer self);

    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GdkPixbuf* m_icon = nullptr;
    std::function<void()> m_on_closed;
};

}  // namespace trevalune::shell
