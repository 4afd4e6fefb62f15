/*
 * Fills the product texts into a default context; the window's label, page and sizes keep their
 * header defaults.
 */
#include "app/app_context.h"

#include "app/app_info.h"

namespace trevalune {

AppContext build_app_context() {
    AppContext context;
    context.product_name = kProductName;
    context.version = kAppVersion;
    context.identifier = kAppIdentifier;
    context.window.title = kProductName;
    return context;
}

}  // namespace trevalune
