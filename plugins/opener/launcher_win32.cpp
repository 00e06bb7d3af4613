// The Windows launcher: ShellExecuteExW for URLs, files and programs, and the shell's
// SHOpenFolderAndSelectItems for folders and revealed items.

#include <windows.h>

#include "shell/try.h"
// After windows.h:
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>

#include "commands/file_io.h"
#include "commands/unicode.h"
#include "commands/windows_path.h"
#include "plugins/opener/launcher.h"

namespace lumerik::plugins {
namespace {

// The shell's calls want COM on the calling thread. A worker initialises it on its first call
// and keeps it until the thread ends: handlers that the shell starts asynchronously may still
// use the apartment after ShellExecuteExW has returned.
void ensure_com() {
  struct Apartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~Apartment() {
      if (SUCCEEDED(result)) CoUninitialize();
    }
  };
  thread_local Apartment apartment;
}

std::wstring wide(std::string_view utf8) {
  const std::u16string text = commands::utf8_to_utf16(utf8);
  return std::wstring(text.begin(), text.end());
}

struct IdListFree {
  void operator()(ITEMIDLIST* list) const { ILFree(list); }
};
using IdList = std::unique_ptr<ITEMIDLIST, IdListFree>;

std::expected<IdList, std::string> id_list(const std::string& path) {
  IdList list(ILCreateFromPathW(wide(path).c_str()));
  if (!list) return std::unexpected("Failed to convert path '" + path + "' to ITEMIDLIST");
  return list;
}

std::expected<std::wstring, std::string> full_path_name(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::unexpected(commands::system_error_text(GetLastError()));
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the size it needs, terminator included
  }
}

std::expected<void, std::string> shell_execute(const wchar_t* verb, const std::wstring& file,
                                               const std::wstring* parameters) {
  ensure_com();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters ? parameters->c_str() : nullptr;
  info.nShow = SW_SHOWNORMAL;
  // This runs on a worker, which may end (or the process with it) right after the call: the
  // shell finishes its work before returning instead of handing it to a thread of its own.
  info.fMask = SEE_MASK_NOASYNC;
  if (!ShellExecuteExW(&info)) return std::unexpected(commands::system_error_text(GetLastError()));
  return {};
}

bool is_directory(const std::string& target) {
  auto native = commands::prepare_native_path(target);
  if (!native) return false;
  const DWORD attributes = GetFileAttributesW(native->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The target as the program's one argument, quoted so that the program's command-line parser
// (CommandLineToArgvW's rules) gives it back whole, spaces and quotes included. A target that
// begins with "-" would be read as an option; no URL scheme begins with "-", so it is a relative
// path, and ".\" in front names the same file.
std::wstring as_argument(const std::string& target) {
  std::wstring arg = wide(target.starts_with('-') ? ".\\" + target : target);
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they are literal.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  quoted += L'"';
  return quoted;
}

// A folder opens in the file manager, itself selected; when the shell cannot do that, it is
// explored.
std::expected<void, std::string> open_folder(const std::string& target) {
  if (auto full = full_path_name(wide(target))) {
    ensure_com();
    if (IdList folder(ILCreateFromPathW(full->c_str())); folder) {
      PCUITEMID_CHILD item = folder.get();
      if (SUCCEEDED(SHOpenFolderAndSelectItems(folder.get(), 1, &item, 0))) return {};
    }
  }
  return shell_execute(L"explore", wide(target), nullptr);
}

class Win32Launcher final : public Launcher {
 public:
  std::expected<void, std::string> open(const std::string& target,
                                        const std::optional<std::string>& with) override {
    if (with) {
      const std::wstring parameters = as_argument(target);
      return shell_execute(nullptr, wide(*with), &parameters);
    }
    if (target.empty()) return shell_execute(L"explore", std::wstring(), nullptr);
    if (is_directory(target)) return open_folder(target);
    return shell_execute(nullptr, wide(target), nullptr);
  }

  std::expected<void, std::string> show_items(const std::string& folder,
                                              const std::vector<std::string>& items) override {
    ensure_com();
    auto folder_list = LUMERIK_TRY(id_list(folder));
    std::vector<IdList> item_lists;
    std::vector<PCUITEMID_CHILD> children;
    for (const std::string& item : items) {
      auto list = LUMERIK_TRY(id_list(item));
      children.push_back(list.get());
      item_lists.push_back(std::move(list));
    }
    // Whether the file manager showed them is not the command's concern.
    (void)SHOpenFolderAndSelectItems(folder_list.get(), static_cast<UINT>(children.size()),
                                     children.data(), 0);
    return {};
  }
};

}  // namespace

std::shared_ptr<Launcher> system_launcher() {
  return std::make_shared<Win32Launcher>();
}

std::expected<std::string, std::string> absolute_path(std::string_view path) {
  if (path.empty()) return std::unexpected(std::string(empty_path_error));
  auto terminated = LUMERIK_TRY(commands::windows_path::to_terminated_utf16(path));
  if (path.starts_with(R"(\\?\)")) return std::string(path);
  auto full = LUMERIK_TRY(full_path_name(std::wstring(terminated.begin(), terminated.end() - 1)));
  auto utf8 = commands::utf16_to_utf8(std::u16string(full.begin(), full.end()));
  if (!utf8) return std::unexpected(commands::system_error_text(ERROR_NO_UNICODE_TRANSLATION));
  return *utf8;
}

std::optional<std::string> parent_folder(std::string_view path) {
  auto parent = commands::windows_path::parent(path);
  if (!parent || parent->empty()) return std::nullopt;
  return std::string(*parent);
}

}  // namespace lumerik::plugins
