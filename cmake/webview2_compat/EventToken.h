#pragma once
// WebView2.h includes "EventToken.h"; mingw-w64 ships the same header as eventtoken.h.
#include <eventtoken.h>
