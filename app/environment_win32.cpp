/*
 * Splits the process's command line into arguments and converts each one from UTF-16 to UTF-8.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "app/environment.h"

namespace lumerik::app {
namespace {

std::string utf8(const wchar_t* text) {
  // With length -1 the size counts the terminating NUL, so 1 means an empty text and 0 a failed
  // conversion; both give an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> command_line_args() {
  // Split by the usual Windows rules.
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(utf8(argv[i]));
  // CommandLineToArgvW's array must be released with LocalFree.
  LocalFree(argv);
  return args;
}

}  // namespace lumerik::app
