// lumerik-studio.exe itself under Wine, which has no WebView2 runtime: start-up gets as far as
// the main window's web view, the missing-runtime dialog appears, and after OK the process
// stops with the fatal text on standard error and, since a GUI program started without a
// console has nowhere else to say it, in a message box. The dialog's texts are read back through
// the window tree and a picture of it is left beside the test program (missing-runtime-dialog.bmp;
// a prefix without fonts shows it without its texts). Wine draws the task dialog with its own
// comctl32, so its layout, and whether the content is one link control or several statics, differ
// from Windows; the texts and the single OK button are what both must show. Clicking the link would
// start a browser, which the test leaves alone.
//
// The program gets there through either loader: run from a folder of its own, alone and with
// Microsoft's WebView2Loader.dll beside it, it must load that very DLL when it is there and no
// other. LUMERIK_STUDIO_EXE names another copy of the program to run instead, with whatever lies
// beside it (the packaging test points it at an installed one).

#include "shell/win32/missing_runtime.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumerik::shell::win32 {
namespace {

using namespace std::chrono_literals;

std::wstring program_beside_tests(const wchar_t* name) {
  wchar_t own[MAX_PATH]{};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own);
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"..\\" + name;
}

// The programs to run to the dialog: the chosen one, or copies of the built one in folders of
// their own, without and with Microsoft's loader beside it.
std::vector<std::wstring> programs_under_test() {
  if (const wchar_t* chosen = _wgetenv(L"LUMERIK_STUDIO_EXE"); chosen && *chosen) return {chosen};
  namespace fs = std::filesystem;
  wchar_t own[MAX_PATH]{};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const fs::path tests = fs::path(own).parent_path();
  const fs::path base = fs::temp_directory_path() /
                        (L"lumerik-missing-runtime-" + std::to_wstring(GetCurrentProcessId()));
  std::vector<std::wstring> programs;
  for (const wchar_t* name : {L"alone", L"with-loader"}) {
    const fs::path folder = base / name;
    fs::create_directories(folder);
    fs::copy_file(program_beside_tests(L"lumerik-studio.exe"), folder / L"lumerik-studio.exe",
                  fs::copy_options::overwrite_existing);
    if (name == std::wstring_view(L"with-loader"))
      fs::copy_file(tests / L"webview2-sdk" / L"WebView2Loader.dll", folder / L"WebView2Loader.dll",
                    fs::copy_options::overwrite_existing);
    programs.push_back((folder / L"lumerik-studio.exe").wstring());
  }
  return programs;
}

// The files of the process's modules whose name is WebView2Loader.dll.
std::vector<std::wstring> loaded_loaders(HANDLE process) {
  HMODULE modules[512];
  DWORD bytes = 0;
  std::vector<std::wstring> found;
  if (!EnumProcessModulesEx(process, modules, sizeof(modules), &bytes, LIST_MODULES_ALL))
    return found;
  for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
    wchar_t path[MAX_PATH]{};
    if (!GetModuleFileNameExW(process, modules[i], path, MAX_PATH)) continue;
    const std::wstring file(path);
    const std::wstring name = file.substr(file.find_last_of(L"\\/") + 1);
    if (CompareStringOrdinal(name.c_str(), -1, L"WebView2Loader.dll", -1, TRUE) == CSTR_EQUAL)
      found.push_back(file);
  }
  return found;
}

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[64]{};
  GetClassNameW(window, name, 64);
  return name;
}

// A visible top-level window of the process with exactly this title.
HWND find_window(DWORD process, const wchar_t* title) {
  struct Search {
    DWORD process;
    const wchar_t* title;
    HWND found = nullptr;
  } search{process, title};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && IsWindowVisible(window) && window_text(window) == s->title) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits up to `limit` for the window, while the process runs.
HWND wait_for_window(HANDLE process, DWORD id, const wchar_t* title,
                     std::chrono::milliseconds limit) {
  HWND found = nullptr;
  for (auto waited = 0ms; !found && waited < limit; waited += 100ms) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
    std::this_thread::sleep_for(100ms);
    found = find_window(id, title);
  }
  return found;
}

// The program started with its standard output and error into one pipe, read to its end.
struct Started {
  PROCESS_INFORMATION process{};
  HANDLE read_end = nullptr;
  std::string output;
  std::thread reader;

  bool start(const std::wstring& program) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command = L"\"" + program + L"\"";
    const bool made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &process);
    CloseHandle(write_end);
    if (!made) return false;
    reader = std::thread([this] {
      char buffer[512];
      DWORD got = 0;
      while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        output.append(buffer, got);
    });
    return true;
  }

  // Waits for the end (ending it after `limit`); the exit code, or nothing when it had to be
  // ended.
  std::optional<DWORD> finish(DWORD limit) {
    const DWORD ended = WaitForSingleObject(process.hProcess, limit);
    if (ended != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    reader.join();
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(read_end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::erase(output, '\r');  // standard error is a text stream on Windows
    if (ended != WAIT_OBJECT_0) return std::nullopt;
    return exit_code;
  }
};

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

void save_picture(HWND window, const char* file) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // From the screen: the dialog is in front, and PrintWindow does not reach into another
  // process's window under Wine.
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  const DWORD size = static_cast<DWORD>(width) * height * 4;
  constexpr DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  BITMAPFILEHEADER header{0x4D42, headers + size, 0, 0, headers};
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof(header));
  out.write(reinterpret_cast<const char*>(&format.bmiHeader), sizeof(format.bmiHeader));
  out.write(static_cast<const char*>(bits), size);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

void run_to_the_dialog(const std::wstring& program) {
  const std::wstring beside = program.substr(0, program.find_last_of(L"\\/") + 1);
  const std::wstring loader = beside + L"WebView2Loader.dll";
  const bool loader_beside = GetFileAttributesW(loader.c_str()) != INVALID_FILE_ATTRIBUTES;
  Started run;
  ASSERT_TRUE(run.start(program)) << "lumerik-studio.exe not found: " << GetLastError();
  const HANDLE process = run.process.hProcess;
  const DWORD id = run.process.dwProcessId;

  HWND dialog = wait_for_window(process, id, L"Error", 60s);
  HWND box = nullptr;
  std::wstring box_text;
  std::optional<std::vector<std::wstring>> loaders;
  if (dialog) {
    // By now the program has asked its loader for the runtime.
    loaders = loaded_loaders(process);
    std::this_thread::sleep_for(500ms);  // let it paint before the picture
    save_picture(dialog, "missing-runtime-dialog.bmp");

    std::wstring texts;
    HWND ok = nullptr;
    int buttons = 0;
    for (HWND child : children(dialog)) {
      if (!IsWindowVisible(child)) continue;
      const std::wstring cls = class_of(child);
      if (cls == L"Button") {
        ++buttons;
        if (GetDlgCtrlID(child) == IDOK) ok = child;
      } else {
        texts += window_text(child) + L"\n";
      }
    }
    // The content shows the link as its address; the markup around it may or may not come
    // back with the text, depending on the control that shows it.
    for (std::wstring_view part : std::initializer_list<std::wstring_view>{
             L"Could not find the WebView2 Runtime.",
             L"Make sure it is installed or download it from ", webview2_download_url,
             L"You may have it installed on another user account, but it is not available for this "
             L"one."})
      EXPECT_NE(texts.find(part), std::wstring::npos)
          << "missing from the dialog: " << std::string(part.begin(), part.end());
    EXPECT_EQ(buttons, 1);
    ASSERT_NE(ok, nullptr) << "no OK button";
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));

    // Then the fatal text in a message box; the process stops once it is closed.
    box = wait_for_window(process, id, L"Lumerik Studio", 30s);
    if (box) {
      for (HWND child : children(box))
        if (class_of(child) == L"Static") box_text += window_text(child);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  }
  const auto exit_code = run.finish(60000);

  ASSERT_NE(dialog, nullptr) << "no dialog appeared; the program wrote: " << run.output;
  ASSERT_NE(box, nullptr) << "no message box with the fatal text; the program wrote: "
                          << run.output;
  EXPECT_EQ(box_text,
            L"Failed to setup app: Could not find the webview runtime, make sure it is installed");
  ASSERT_TRUE(exit_code.has_value()) << "the program did not end after OK";
  EXPECT_EQ(run.output,
            "Failed to setup app: Could not find the webview runtime, make sure it is installed\n");
  // A fail-fast ends the process with STATUS_STACK_BUFFER_OVERRUN, whatever the fail-fast code.
  EXPECT_EQ(*exit_code, 0xC0000409u);
  // The loader beside the program, and no other, or none at all.
  ASSERT_TRUE(loaders.has_value());
  if (loader_beside) {
    ASSERT_EQ(loaders->size(), 1u)
        << "Microsoft's loader lies beside the program but is not loaded";
    EXPECT_EQ(CompareStringOrdinal(loaders->front().c_str(), -1, loader.c_str(), -1, TRUE),
              CSTR_EQUAL);
  } else {
    EXPECT_EQ(loaders->size(), 0u);
  }
}

TEST(MissingRuntime, DialogShowsItsTextsAndOkEndsTheProcessWithTheFatalText) {
  for (const std::wstring& program : programs_under_test()) {
    SCOPED_TRACE(std::string(program.begin(), program.end()));
    run_to_the_dialog(program);
  }
}

// A runtime that is slow to start (here one that never answers) holds the creation of the main
// window's web view; closing the window meanwhile ends the run as closing it ends it later:
// status 0, nothing on standard error, no message box.
TEST(SlowRuntime, ClosingTheWindowWhileTheWebViewIsCreatedEndsTheRunWithZero) {
  // The stand-in runtime beside the test program, as a fixed-version runtime folder.
  wchar_t own[MAX_PATH]{};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::filesystem::path beside = std::filesystem::path(own).parent_path();
  const std::filesystem::path runtime =
      std::filesystem::temp_directory_path() /
      (L"lumerik-slow-runtime-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(runtime / L"EBWebView" / L"x64");
  std::filesystem::copy_file(beside / L"EmbeddedBrowserWebView.dll",
                             runtime / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll",
                             std::filesystem::copy_options::overwrite_existing);
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.c_str());
  SetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", L"never");
  Started run;
  const bool started = run.start(program_beside_tests(L"lumerik-studio.exe"));
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  SetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", nullptr);
  ASSERT_TRUE(started) << "lumerik-studio.exe not found: " << GetLastError();

  const HWND window =
      wait_for_window(run.process.hProcess, run.process.dwProcessId,
                      L"Lumerik Studio - Desktop Lumerik Generator & Publisher", 60s);
  if (window) {
    // The web view's container is made before the environment is asked for, so its presence
    // says that the creation is waiting.
    for (auto waited = 0ms; waited < 30s; waited += 100ms) {
      if (FindWindowExW(window, nullptr, L"HOST_WEBVIEW", nullptr)) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(FindWindowExW(window, nullptr, L"HOST_WEBVIEW", nullptr), nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  const auto exit_code = run.finish(30000);
  ASSERT_NE(window, nullptr) << "no main window appeared; the program wrote: " << run.output;
  ASSERT_TRUE(exit_code.has_value()) << "the program did not end after its window was closed";
  EXPECT_EQ(*exit_code, 0u);
  EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace lumerik::shell::win32
