// The library's main block: the web application of the gateway with TCorvaneModule as its
// module class, and the three exports the web server calls. Loading the library makes no module
// instance and reads no file; the first request's instance sets up the gateway.
#include "gateway/corvane_module.h"
#include "platform/web/isapi_adapter.h"

CORVANE_WEB_ISAPI_EXPORTS(TCorvaneModule)
