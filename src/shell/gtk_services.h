#pragma once
// The GTK and GIO forms of the shell's services. Internal to src/shell.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "shell/native_dialogs.h"
#include "shell/system_opener.h"

namespace trevalune::shell {

// Dialogs are modal to the window that `parent` returns at the moment they open (nullptr: none).
std::unique_ptr<NativeDialogs> make_gtk_dialogs(std::function<GtkWindow*()> parent);

std::unique_ptr<SystemOpener> make_gio_opener();

}  // namespace trevalune::shell
