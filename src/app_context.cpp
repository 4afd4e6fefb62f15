/*
 * Builds the application context by handing on the embedded one unchanged.
 */
#include "app/app_context.h"

namespace trevalune {

AppContext build_app_context() { return embedded_app_context(); }

}  // namespace trevalune
