#pragma once
// The IPC scheme route: a page's POST request on the `ipc` scheme turned into an invoke
// request, and an invoke response turned back into the scheme response.

#include <expected>
#include <string>
#include <string_view>

#include "bridge/channel/wire_format.h"
#include "bridge/routing/invoke.h"
#include "shell/scheme.h"

namespace lumerik::bridge {

// Parses a POST request; the error is the text of the first check that failed. Moves the
// request's body and headers into the result.
std::expected<InvokeRequest, std::string> parse_scheme_request(shell::SchemeRequest& request);

// The answer to a request that reached a command. The access-control headers are added by
// `finish_scheme_response`, which every answer passes through.
shell::SchemeResponse scheme_response(InvokeResponse response);
shell::SchemeResponse plain_text_response(int status, std::string text);
shell::SchemeResponse finish_scheme_response(shell::SchemeResponse response);

}  // namespace lumerik::bridge
