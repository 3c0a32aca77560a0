/*
 * Loads the GTK desktop module from the directory of the running executable and asks its exported
 * factory for a WebviewShell. Each step that can fail becomes an error result: the program's own
 * path cannot be read, the module will not load, the entry point is missing, or the factory
 * returns null after writing its message into a caller-supplied buffer.
 */
#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "platform/webview_shell.hpp"

namespace ostrel::platform {

namespace {
constexpr const char* kModuleName = "ostrel-desktop-gtk.so";
}

Result<std::unique_ptr<WebviewShell>> load_webview_shell() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Cannot find the desktop module: the program's own path is unknown (" + ec.message() + ")");
  const auto module = exe.parent_path() / kModuleName;
  // Kept open for the life of the process: the shell's callbacks and GTK's threads live in it.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail("Cannot load the desktop module " + module.string() + ": " + (why ? why : "unknown error"));
  }
  using Create = WebviewShell* (*)(char*, std::size_t);
  auto create = reinterpret_cast<Create>(dlsym(handle, "ostrel_create_webview_shell"));
  if (create == nullptr) return fail("The desktop module " + module.string() + " has no entry point");
  // Zero-filled, so the buffer holds a terminated string even when the module writes nothing into
  // it.
  std::array<char, 512> error{};
  WebviewShell* shell = create(error.data(), error.size());
  if (shell == nullptr) return fail(error.data());
  return std::unique_ptr<WebviewShell>(shell);
}

}  // namespace ostrel::platform
