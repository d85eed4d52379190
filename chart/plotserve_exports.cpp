// The extension library's three exports, on the web application made with TWebModule1.
#include "chart/plotserve.h"
#include "platform/web/isapi_adapter.h"

CORVANE_WEB_ISAPI_EXPORTS(TWebModule1)
