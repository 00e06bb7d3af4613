// Whole-file I/O on Windows: CreateFileW, SetFileInformationByHandle, NtWriteFile/NtReadFile
// and the system's message texts. Paths reach every call in the form that prepare_native_path
// gives them.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "commands/file_io.h"
#include "commands/read_loop.h"
#include "commands/unicode.h"
#include "commands/windows_path.h"
#include "shell/folder_tree.h"
#include "shell/try.h"

namespace lumerik::commands {

namespace {

// One NtReadFile or NtWriteFile call moves at most this many bytes (its length is a ULONG).
constexpr std::size_t max_transfer = 0xFFFFFFFF;

constexpr NTSTATUS status_pending = 0x00000103;
constexpr NTSTATUS status_end_of_file = static_cast<NTSTATUS>(0xC0000011);

using NtTransferFn = NTSTATUS(NTAPI*)(HANDLE file, HANDLE event, void* apc_routine,
                                      void* apc_context, IO_STATUS_BLOCK* io, void* buffer,
                                      ULONG length, LARGE_INTEGER* offset, ULONG* key);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS status);

// The native transfer calls, looked up in ntdll once. Every Windows process has ntdll, so a
// missing export is a broken system.
struct Ntdll {
  NtTransferFn write_file;
  NtTransferFn read_file;
  RtlNtStatusToDosErrorFn status_to_error;
};

template <class Fn>
Fn lookup(HMODULE module, const char* name) {
  auto address = reinterpret_cast<void (*)()>(GetProcAddress(module, name));
  if (address == nullptr) {
    std::fprintf(stderr, "fatal: ntdll.dll has no %s\n", name);
    std::_Exit(EXIT_FAILURE);
  }
  return reinterpret_cast<Fn>(address);
}

const Ntdll& ntdll() {
  static const Ntdll functions = [] {
    HMODULE module = GetModuleHandleW(L"ntdll.dll");
    return Ntdll{lookup<NtTransferFn>(module, "NtWriteFile"),
                 lookup<NtTransferFn>(module, "NtReadFile"),
                 lookup<RtlNtStatusToDosErrorFn>(module, "RtlNtStatusToDosError")};
  }();
  return functions;
}

std::unexpected<std::string> error_text(DWORD code) {
  return std::unexpected(system_error_text(static_cast<int>(code)));
}
std::unexpected<std::string> last_error() {
  return error_text(GetLastError());
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (valid()) CloseHandle(handle_);
      handle_ = other.release();
    }
    return *this;
  }
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Hands the handle over, to be closed by the caller.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One synchronous transfer on a handle opened without overlapped I/O: the system moves the
// file position. Returns the bytes moved, or the status that failed.
std::expected<std::size_t, NTSTATUS> transfer(NtTransferFn call, HANDLE file, void* buffer,
                                              std::size_t length) {
  IO_STATUS_BLOCK io{};
  NTSTATUS status = call(file, nullptr, nullptr, nullptr, &io, buffer,
                         static_cast<ULONG>(std::min(length, max_transfer)), nullptr, nullptr);
  if (status == status_pending) {
    WaitForSingleObject(file, INFINITE);
    status = io.Status;
  }
  if (!NT_SUCCESS(status)) return std::unexpected(status);
  return static_cast<std::size_t>(io.Information);
}

// Metadata of an open handle, with the reparse tag where the entry is a reparse point.
struct Metadata {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  std::uint64_t size = 0;
};

std::optional<Metadata> metadata(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  Metadata out{info.dwFileAttributes, 0,
               (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
      return std::nullopt;
    out.reparse_tag = tag.ReparseTag;
  }
  return out;
}

bool is_link(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

// Makes the folder at `path` and every missing folder above it, each in the form that
// prepare_native_path gives it; failures are left to the write that follows.
void create_folders(std::string_view path) {
  auto parent_of = [](std::string_view child) -> std::optional<std::string_view> {
    const auto parent = windows_path::parent(child);
    if (!parent || parent->empty() || parent->size() >= child.size()) return std::nullopt;
    return parent;
  };
  auto make = [](std::string_view folder) -> std::expected<void, shell::FolderError> {
    auto native = prepare_native_path(folder);
    if (!native) return std::unexpected(shell::FolderError{ERROR_INVALID_NAME, false});
    return shell::make_folder(std::filesystem::path(std::wstring_view(native->c_str())));
  };
  if (!path.empty()) (void)shell::create_folder_tree(path, parent_of, make);
}

// GetFullPathNameW into a buffer that grows to what the call asks for.
std::expected<std::wstring, std::string> full_path_name(const wchar_t* path) {
  std::wstring buffer(512, L'\0');
  for (;;) {
    SetLastError(0);
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    const DWORD got = GetFullPathNameW(path, size, buffer.data(), nullptr);
    if (got == 0 && GetLastError() != 0) return last_error();
    if (got < size) {
      buffer.resize(got);
      return buffer;
    }
    if (got == size && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
      buffer.resize(buffer.size() * 2);
    else
      buffer.resize(std::max<std::size_t>(got, buffer.size() + 1));
  }
}

}  // namespace

std::expected<std::wstring, std::string> prepare_native_path(std::string_view path) {
  auto wide = LUMERIK_TRY(windows_path::to_terminated_utf16(path));
  if (windows_path::passes_unchanged(wide))
    return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
  auto full = LUMERIK_TRY(full_path_name(reinterpret_cast<const wchar_t*>(wide.c_str())));
  const std::u16string long_form = windows_path::long_form(
      std::u16string_view(reinterpret_cast<const char16_t*>(full.data()), full.size()));
  return std::wstring(reinterpret_cast<const wchar_t*>(long_form.data()), long_form.size());
}

std::string system_error_text(int code) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD message_id = static_cast<DWORD>(code);
  HMODULE module = nullptr;
  // Codes made from NT status values carry the facility bit; their texts live in ntdll.
  if (message_id & FACILITY_NT_BIT) {
    module = GetModuleHandleW(L"NTDLL.DLL");
    if (module != nullptr) {
      message_id &= ~DWORD{FACILITY_NT_BIT};
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  wchar_t buffer[2048];
  const DWORD length = FormatMessageW(flags, module, message_id, 0, buffer, 2048, nullptr);
  std::string message;
  if (length == 0) {
    message = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
              std::to_string(GetLastError()) + ")";
  } else if (auto utf8 = utf16_to_utf8(
                 std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length))) {
    message = std::move(*utf8);
    while (!message.empty() &&
           std::string_view(" \t\n\f\r").find(message.back()) != std::string_view::npos)
      message.pop_back();
  } else {
    message = "OS Error " + std::to_string(code) + " (FormatMessageW() returned invalid UTF-16)";
  }
  return message + " (os error " + std::to_string(code) + ")";
}

void create_parent_folders(std::string_view path) {
  if (auto parent = windows_path::parent(path); parent && !parent->empty()) create_folders(*parent);
}

const FileCalls& system_file_calls() {
  static const FileCalls calls{
      .write = [](std::intptr_t file, const char* bytes,
                  std::size_t size) -> std::expected<std::size_t, int> {
        const Ntdll& nt = ntdll();
        auto written =
            transfer(nt.write_file, reinterpret_cast<HANDLE>(file), const_cast<char*>(bytes), size);
        if (!written) return std::unexpected(static_cast<int>(nt.status_to_error(written.error())));
        return *written;
      },
      .close =
          [](std::intptr_t file) {
            return CloseHandle(reinterpret_cast<HANDLE>(file)) ? 0
                                                               : static_cast<int>(GetLastError());
          },
      .flush =
          [](std::intptr_t file) {
            return FlushFileBuffers(reinterpret_cast<HANDLE>(file))
                       ? 0
                       : static_cast<int>(GetLastError());
          },
      .rename =
          [](const wchar_t* from, const wchar_t* to) {
            return MoveFileExW(from, to, 0) ? 0 : static_cast<int>(GetLastError());
          },
      // The new file already carries the old one's rights; merge and ACL errors concern only
      // what the system would carry over on top.
      .replace =
          [](const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
            return ReplaceFileW(replaced, replacement, backup,
                                REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                nullptr, nullptr)
                       ? 0
                       : static_cast<int>(GetLastError());
          },
  };
  return calls;
}

namespace {

std::expected<void, std::string> write_all(HANDLE file, std::string_view bytes) {
  const FileCalls& calls = file_calls();
  while (!bytes.empty()) {
    const auto written = calls.write(reinterpret_cast<std::intptr_t>(file), bytes.data(),
                                     std::min(bytes.size(), max_transfer));
    if (!written) return error_text(static_cast<DWORD>(written.error()));
    if (*written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  return {};
}

// Closes `file` and reports what the close reports: a network share may only tell of a failed
// write here.
std::expected<void, std::string> close_written(Handle& file) {
  const int code = file_calls().close(reinterpret_cast<std::intptr_t>(file.release()));
  if (code != 0) return error_text(static_cast<DWORD>(code));
  return {};
}

// The new file beside the old one until it has taken the old one's place; removed when the save
// ends before that, unless it is kept as the only copy of the new content.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (handle.valid()) CloseHandle(handle.release());
    if (!path.empty() && !placed) DeleteFileW(path.c_str());
  }
  std::wstring path;
  Handle handle{INVALID_HANDLE_VALUE};
  bool placed = false;  // placed, or kept: not to be deleted
};

// The file that a link names, as the system reaches it.
std::optional<std::wstring> final_path(HANDLE file) {
  std::wstring buffer(512, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD got = GetFinalPathNameByHandleW(file, buffer.data(), size,
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0) return std::nullopt;
    if (got < size) {
      buffer.resize(got);
      return buffer;
    }
    buffer.resize(got);
  }
}

// `path` (without terminator) in the `\\?\` form, which has no length limit: the names made
// beside a file may not fit where the file's own name just does.
std::optional<std::wstring> long_path(const std::wstring& path) {
  if (path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\??\)")) return path;
  auto full = full_path_name(path.c_str());
  if (!full) return std::nullopt;
  std::u16string long_form = windows_path::long_form(
      std::u16string_view(reinterpret_cast<const char16_t*>(full->data()), full->size()));
  if (!long_form.empty() && long_form.back() == u'\0') long_form.pop_back();
  return std::wstring(reinterpret_cast<const wchar_t*>(long_form.data()), long_form.size());
}

// A path as the user writes it, for an error text: without the `\\?\` prefix.
std::string shown_path(const std::wstring& path) {
  std::wstring_view shown = path;
  std::wstring unc;
  if (shown.starts_with(LR"(\\?\UNC\)")) {
    unc = L"\\\\" + std::wstring(shown.substr(8));
    shown = unc;
  } else if (shown.starts_with(LR"(\\?\)") && shown.size() >= 6 && shown[5] == L':') {
    shown.remove_prefix(4);
  }
  return utf16_to_utf8(
             std::u16string_view(reinterpret_cast<const char16_t*>(shown.data()), shown.size()))
      .value_or(std::string());
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name that no file in the folder has yet is found by trying: these only make tries differ.
std::wstring free_name(unsigned attempt, const wchar_t* extension) {
  static std::atomic<unsigned> count{0};
  const unsigned long long mix =
      (GetTickCount64() << 20) ^ (GetCurrentProcessId() << 8) ^ (count++ * 0x9E3779B9u) ^ attempt;
  wchar_t name[40];
  std::swprintf(name, 40, L".lumerik-save-%010llx.%ls", mix & 0xFFFFFFFFFFull, extension);
  return name;
}

// The rights (the access list) of the open file, to give its replacement.
std::optional<std::vector<unsigned char>> access_rights(HANDLE file) {
  DWORD needed = 0;
  GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return std::nullopt;
  std::vector<unsigned char> descriptor(needed);
  if (!GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
    return std::nullopt;
  return descriptor;
}

bool disk_full(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

enum class Replaced { yes, not_possible };

// After a replacement that failed with `error`, leaves `target` with the old or the new
// content: the system may have left the old file under `backup` and the new one under its own
// name. Where neither can be put back in place, both are kept and the error names them.
std::expected<Replaced, std::string> recover_replacement(DWORD error, const std::wstring& target,
                                                         NewFile& replacement,
                                                         const std::wstring& backup) {
  const FileCalls& calls = file_calls();
  if (exists(target)) {
    // The old file is where it was (the system could not remove it, or did not get that far);
    // a backup beside it is only a copy.
    if (exists(backup)) DeleteFileW(backup.c_str());
    return error_text(error);
  }
  // The old file has left its name. The new content goes in its place, else the old content
  // comes back.
  if (calls.rename(replacement.path.c_str(), target.c_str()) == 0) {
    replacement.placed = true;
    if (exists(backup)) DeleteFileW(backup.c_str());
    return Replaced::yes;
  }
  const bool backed_up = exists(backup);
  if (backed_up && calls.rename(backup.c_str(), target.c_str()) == 0) return error_text(error);
  replacement.placed = true;  // the only copy of the new content
  std::string text = system_error_text(static_cast<int>(error)) +
                     "; the saved content is kept in " + shown_path(replacement.path);
  if (backed_up) text += " and the old content in " + shown_path(backup);
  return std::unexpected(std::move(text));
}

// Writes the content into a new file in the folder of the existing `target` (the file it names
// when it is a link), made with the old file's rights, puts it on the disk and has the system
// put it in the old one's place, which keeps the old one's attributes. `native` is the target's
// prepared path. Answers not_possible, having changed nothing, where the replacement cannot
// stand in for writing in place; closes `target` otherwise.
template <class Write>
std::expected<Replaced, std::string> write_beside(const std::wstring& native, Handle& target,
                                                  Write& write) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(target.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(target.get(), &info) || info.nNumberOfLinks != 1 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return Replaced::not_possible;
  std::wstring path(native.c_str());  // without the terminator
  const DWORD entry = GetFileAttributesW(native.c_str());
  if (entry != INVALID_FILE_ATTRIBUTES && (entry & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // The link stays as it is; the file it names gets the new content.
    auto named = final_path(target.get());
    if (!named) return Replaced::not_possible;
    path = std::move(*named);
  }
  auto long_form = long_path(path);
  if (!long_form) return Replaced::not_possible;
  path = std::move(*long_form);
  const std::size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos) return Replaced::not_possible;
  {
    // Replacing deletes the old file: another program that holds it without delete sharing, or
    // an ACL that withholds delete, would make the replacement fail once the content is
    // written.
    Handle probe(CreateFileW(path.c_str(), DELETE, share_all, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!probe.valid()) return Replaced::not_possible;
  }
  // The new file is made with the old one's rights, so that nobody gains or loses access by the
  // save; rights that cannot be read cannot be carried over.
  auto rights = access_rights(target.get());
  if (!rights) return Replaced::not_possible;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), rights->data(), FALSE};

  // Made with the old file's visible attributes already, so that it is never seen without them.
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes =
      (info.dwFileAttributes & kept) ? (info.dwFileAttributes & kept) : FILE_ATTRIBUTE_NORMAL;
  const std::wstring folder = path.substr(0, cut + 1);
  NewFile replacement;
  for (unsigned attempt = 0; attempt < 100 && !replacement.handle.valid(); ++attempt) {
    replacement.path = folder + free_name(attempt, L"tmp");
    replacement.handle = Handle(CreateFileW(replacement.path.c_str(), GENERIC_WRITE | DELETE, 0,
                                            &security, CREATE_NEW, attributes, nullptr));
    if (replacement.handle.valid()) break;
    const DWORD error = GetLastError();
    replacement.path.clear();
    // A full disk would refuse the content in place too, after truncating the old file.
    if (disk_full(error)) return error_text(error);
    // No new file here (no right to make one, rights the folder will not take, a name the
    // file system refuses): the old one is written in place, as it would be without it.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Replaced::not_possible;
  }
  if (!replacement.handle.valid()) return Replaced::not_possible;
  // The name under which the system keeps the old file while it swaps the two.
  std::wstring backup;
  for (unsigned attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
    std::wstring candidate = folder + free_name(attempt, L"bak");
    if (!exists(candidate) && GetLastError() == ERROR_FILE_NOT_FOUND) backup = std::move(candidate);
  }
  if (backup.empty()) return Replaced::not_possible;

  LUMERIK_TRY(write(replacement.handle.get()));
  // On the disk before it takes the old file's place: a crash of the machine after the swap
  // must not find the name on an empty file.
  if (const int code =
          file_calls().flush(reinterpret_cast<std::intptr_t>(replacement.handle.get()));
      code != 0)
    return error_text(static_cast<DWORD>(code));
  LUMERIK_TRY(close_written(replacement.handle));
  CloseHandle(target.release());
  if (const int code = file_calls().replace(path.c_str(), replacement.path.c_str(), backup.c_str());
      code != 0)
    return recover_replacement(static_cast<DWORD>(code), path, replacement, backup);
  replacement.placed = true;
  // Gone with the swap done: the old content has no further use.
  DeleteFileW(backup.c_str());
  return Replaced::yes;
}

// Saves as write_file says, handing the open handle to `write` for the content.
template <class Write>
std::expected<void, std::string> write_with(std::string_view path, Write write) {
  auto native = LUMERIK_TRY(prepare_native_path(path));
  // Opening for writing first refuses what the save may not write (a read-only file, one held
  // without sharing, a folder) with the same errors as writing in place.
  Handle file(
      CreateFileW(native.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!file.valid()) return last_error();
  // A new file holds nothing to lose: it is written where it was made.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    auto replaced = LUMERIK_TRY(write_beside(native, file, write));
    if (replaced == Replaced::yes) return {};
    // Truncated in place, so the file keeps its attributes (a hidden file stays hidden). The
    // allocation size is the usual way; the end of file is the fallback where a file system
    // does not offer it.
    FILE_ALLOCATION_INFO allocation{};
    FILE_END_OF_FILE_INFO end_of_file{};
    if (!SetFileInformationByHandle(file.get(), FileAllocationInfo, &allocation,
                                    sizeof allocation) &&
        !SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end_of_file,
                                    sizeof end_of_file))
      return last_error();
  }
  if (auto written = write(file.get()); !written) return written;
  return close_written(file);
}

}  // namespace

std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes) {
  return write_with(path, [&](HANDLE file) { return write_all(file, bytes); });
}

std::expected<void, std::string> write_file(std::string_view path, const ByteSource& source) {
  return write_with(path, [&](HANDLE file) -> std::expected<void, std::string> {
    const auto buffer = std::make_unique_for_overwrite<char[]>(write_buffer_size);
    for (;;) {
      const std::size_t filled = source(buffer.get(), write_buffer_size);
      if (filled == 0) return {};
      if (auto written = write_all(file, {buffer.get(), filled}); !written) return written;
    }
  });
}

std::expected<std::string, std::string> read_file(std::string_view path) {
  auto native = LUMERIK_TRY(prepare_native_path(path));
  Handle file(
      CreateFileW(native.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return last_error();
  std::optional<std::uint64_t> size;
  if (auto info = metadata(file.get())) size = info->size;
  const Ntdll& nt = ntdll();
  return read_to_end(
      size, [&](char* into, std::size_t room) -> std::expected<std::size_t, std::string> {
        auto got = transfer(nt.read_file, file.get(), into, room);
        if (got) return *got;
        if (got.error() == status_end_of_file) return 0;
        const DWORD code = nt.status_to_error(got.error());
        // A writer that has gone away ends the data, as end of file does.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == 10058 /* WSAESHUTDOWN */)
          return 0;
        return error_text(code);
      });
}

std::optional<std::string> environment_variable(const char* name) {
  const std::u16string wide_name = utf8_to_utf16(name) + u'\0';
  const auto* wname = reinterpret_cast<const wchar_t*>(wide_name.c_str());
  std::wstring buffer(512, L'\0');
  for (;;) {
    SetLastError(0);
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    const DWORD got = GetEnvironmentVariableW(wname, buffer.data(), size);
    // 0 with no error is a variable that is set to the empty string.
    if (got == 0 && GetLastError() != 0) return std::nullopt;
    if (got < size) {
      return utf16_to_utf8(
          std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), got));
    }
    buffer.resize(
        std::max<std::size_t>(got, buffer.size() + 1));  // too small: `got` is the size needed
  }
}

std::string join_path(std::string_view base, std::string_view name) {
  return windows_path::join(base, name);
}

bool path_exists(std::string_view path) {
  auto native = prepare_native_path(path);
  if (!native) return false;
  {
    Handle entry(CreateFileW(native->c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (entry.valid()) return metadata(entry.get()).has_value();
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    // Exists but cannot be opened: the folder listing still shows it.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(native->c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return !is_link(found.dwFileAttributes, found.dwReserved0);
  }
  if (error == ERROR_CANT_ACCESS_FILE) {
    // A reparse point that the system cannot follow: look at the point itself.
    Handle entry(CreateFileW(native->c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!entry.valid()) return false;
    auto info = metadata(entry.get());
    return info && !is_link(info->attributes, info->reparse_tag);
  }
  return false;
}

}  // namespace lumerik::commands
