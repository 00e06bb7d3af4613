/*
 * Finds who owns the peer's socket by writing both ends in the kernel table's hex form and
 * scanning the table text line by line for a row whose own and other ends match. The eighth field
 * of that row is read as the owner's user id. peer_user tries the IPv4 table first for an IPv4
 * peer, then the IPv6 table, where such a peer appears in its mapped form.
 */
#include "shell/chromium/peer_user.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace lumerik::shell::chromium {
namespace {

using boost::asio::ip::tcp;

// An end as the table writes it: the address as 32-bit words of memory in the machine's own
// order, each as eight hex digits, a colon, the port as four hex digits.
std::string table_form(const tcp::endpoint& end, bool ipv6) {
  // Zeroed so that only the first four bytes matter for an IPv4 end.
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 4;
  const auto address = end.address();
  if (ipv6) {
    bytes = address.is_v6()
                ? address.to_v6().to_bytes()
                : boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4())
                      .to_bytes();
    size = 16;
  } else {
    // The IPv4 table cannot list an IPv6 end; the empty text makes owner_in_table answer none.
    if (!address.is_v4()) return {};
    const auto v4 = address.to_v4().to_bytes();
    std::memcpy(bytes.data(), v4.data(), 4);
  }
  std::string text;
  for (std::size_t at = 0; at < size; at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(word));
    text += hex;
  }
  char port[6];
  // Port 8080 becomes ":1F90"; six bytes hold the colon, four digits and the terminator.
  std::snprintf(port, sizeof port, ":%04X", static_cast<unsigned>(end.port()));
  return text + port;
}

// The digits compare without regard to case.
bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The next field of `line` after `at`, which moves past it.
std::string_view next_field(std::string_view line, std::size_t& at) {
  at = line.find_first_not_of(" \t", at);
  if (at == std::string_view::npos) return {};
  // At the line's end find_first_of gives npos, which min turns into the line's size.
  const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
  const std::string_view field = line.substr(at, end - at);
  at = end;
  return field;
}

std::optional<uid_t> owner_in_file(const char* path, bool ipv6, const tcp::endpoint& peer,
                                   const tcp::endpoint& server) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return owner_in_table(table, ipv6, peer, server);
}

}  // namespace

std::optional<uid_t> owner_in_table(std::string_view table, bool ipv6, const tcp::endpoint& peer,
                                    const tcp::endpoint& server) {
  const std::string own = table_form(peer, ipv6);
  const std::string other = table_form(server, ipv6);
  if (own.empty() || other.empty()) return std::nullopt;
  // Fields: number, own end, other end, state, queues, timer, retransmits, owner, ...
  for (std::size_t start = 0; start < table.size();) {
    // A last line without a newline ends at the table's size, and start then passes it, ending the
    // loop.
    const std::size_t end = std::min(table.find('\n', start), table.size());
    const std::string_view line = table.substr(start, end - start);
    start = end + 1;
    std::size_t at = 0;
    std::string_view fields[8];
    // Fields past the line's end come back empty, so a short line never matches.
    for (auto& field : fields) field = next_field(line, at);
    if (!same_hex(fields[1], own) || !same_hex(fields[2], other)) continue;
    uid_t owner = 0;
    const auto [rest, error] =
        std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), owner);
    // The owner must be the whole field, digits only; a malformed owner on the matching line ends
    // the search with none.
    if (error != std::errc() || rest != fields[7].data() + fields[7].size() || fields[7].empty())
      return std::nullopt;
    return owner;
  }
  return std::nullopt;
}

std::optional<uid_t> peer_user(const tcp::endpoint& peer, const tcp::endpoint& server) {
  if (peer.address().is_v4())
    if (auto owner = owner_in_file("/proc/net/tcp", false, peer, server)) return owner;
  return owner_in_file("/proc/net/tcp6", true, peer, server);
}

}  // namespace lumerik::shell::chromium
