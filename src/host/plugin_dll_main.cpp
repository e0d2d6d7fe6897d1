// The plug-in DLL's load entry on Windows: it remembers the module handle and reports success.
// The engine needs no word of threads starting and ending in the host, so the handle is used
// at once to turn those notifications off.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {
HMODULE pluginModule = nullptr;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    pluginModule = module;
    DisableThreadLibraryCalls(pluginModule);
  }
  return TRUE;
}
