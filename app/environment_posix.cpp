/*
 * Reads the process's own argument list from /proc/self/cmdline, where NUL bytes separate the
 * arguments.
 */
#include <fstream>
#include <iterator>

#include "app/environment.h"

namespace lumerik::app {

std::vector<std::string> command_line_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each NUL ends one argument: "prog\0-v\0" gives "prog" and "-v", with no empty argument after
  // the final NUL; an unreadable file gives an empty list.
  for (std::size_t begin = 0; begin < all.size();) {
    std::size_t end = all.find('\0', begin);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(begin, end - begin));
    begin = end + 1;
  }
  return args;
}

}  // namespace lumerik::app
