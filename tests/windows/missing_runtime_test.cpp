// lumerik-studio.exe itself under Wine, which has no WebView2 runtime: start-up gets as far as
// the main window's web view, the missing-runtime dialog appears, and after OK the process
// stops with the fatal text on standard error. The dialog's texts are read back through the
// window tree and a picture of it is left beside the test program
// (missing-runtime-dialog.bmp; a prefix without fonts shows it without its texts). Wine draws the
// task dialog with its own comctl32, so its layout, and whether the content is one link control or
// several statics, differ from Windows; the texts and the single OK button are what both must show.
// Clicking the link would start a browser, which the test leaves alone.
//
// LUMERIK_STUDIO_EXE names another copy of the program to run instead (the packaging test points
// it at an installed one).

#include "shell/win32/missing_runtime.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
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

std::wstring program_under_test() {
  if (const wchar_t* chosen = _wgetenv(L"LUMERIK_STUDIO_EXE"); chosen && *chosen) return chosen;
  return program_beside_tests(L"lumerik-studio.exe");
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

struct Search {
  DWORD process;
  HWND found = nullptr;
};

HWND find_dialog(DWORD process) {
  Search search{process};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && IsWindowVisible(window) && window_text(window) == L"Error") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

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

TEST(MissingRuntime, DialogShowsItsTextsAndOkEndsTheProcessWithTheFatalText) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring command = L"\"" + program_under_test() + L"\"";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process))
      << "lumerik-studio.exe not found: " << GetLastError();
  CloseHandle(write_end);
  std::string output;
  std::thread reader([&] {
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0)
      output.append(buffer, got);
  });

  HWND dialog = nullptr;
  for (auto waited = 0ms; !dialog && waited < 60s; waited += 100ms) {
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    std::this_thread::sleep_for(100ms);
    dialog = find_dialog(process.dwProcessId);
  }
  if (dialog) {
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
  }
  const DWORD ended = WaitForSingleObject(process.hProcess, 60000);
  if (ended != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  reader.join();
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(read_end);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  ASSERT_NE(dialog, nullptr) << "no dialog appeared; the program wrote: " << output;
  ASSERT_EQ(ended, WAIT_OBJECT_0) << "the program did not end after OK";
  std::erase(output, '\r');  // standard error is a text stream on Windows
  EXPECT_EQ(output,
            "Failed to setup app: Could not find the webview runtime, make sure it is installed\n");
  // A fail-fast ends the process with STATUS_STACK_BUFFER_OVERRUN, whatever the fail-fast code.
  EXPECT_EQ(exit_code, 0xC0000409u);
}

}  // namespace
}  // namespace lumerik::shell::win32
