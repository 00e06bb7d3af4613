#pragma once
// Which user runs the program at the other end of a loopback TCP connection. The system lists
// every TCP socket of the network namespace with its owner in /proc/net/tcp (IPv4) and
// /proc/net/tcp6 (IPv6, where an IPv4 peer of a dual-stack socket shows in its mapped form);
// the peer's socket is the one whose own end is the peer's address and port and whose other end
// is ours.

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string_view>

namespace lumerik::shell::chromium {

// The owner of the socket whose own end is `peer` and whose other end is `server`, as `table`
// (the text of /proc/net/tcp, or of /proc/net/tcp6 when `ipv6`) lists it; none without a line.
std::optional<uid_t> owner_in_table(std::string_view table, bool ipv6,
                                    const boost::asio::ip::tcp::endpoint& peer,
                                    const boost::asio::ip::tcp::endpoint& server);

// The same, read from the system's tables now.
std::optional<uid_t> peer_user(const boost::asio::ip::tcp::endpoint& peer,
                               const boost::asio::ip::tcp::endpoint& server);

}  // namespace lumerik::shell::chromium
