// The page's own files, served from the embedded table under zumli://app/ (anything else: 404).
#pragma once

#include <webkit2/webkit2.h>

namespace zumli::app {

// Registers the zumli: scheme on `context`, as a secure origin.
void register_page_scheme(WebKitWebContext* context);

}  // namespace zumli::app
