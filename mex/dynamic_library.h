#pragma once
// Loading a plug-in and finding one of its functions, on the platforms we build for.
// On ELF systems a plug-in's entry carries a symbol version; Windows has none and ignores it.
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace mexhost {

// Returns nullptr and sets error when the library cannot be loaded.
inline void* openLibrary(const char* path, std::string& error) {
#if defined(_WIN32)
  HMODULE lib = LoadLibraryA(path);
  if (!lib) error = "cannot load " + std::string(path) + " (error " +
                    std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(lib);
#else
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) error = dlerror();
  return lib;
#endif
}

// The address of `name` at symbol version `version`, or nullptr with error set.
inline void* findSymbol(void* lib, const char* name, const char* version, std::string& error) {
#if defined(_WIN32)
  (void)version;
  FARPROC f = GetProcAddress(reinterpret_cast<HMODULE>(lib), name);
  if (!f) error = "no symbol " + std::string(name);
  return reinterpret_cast<void*>(f);
#else
  void* f = dlvsym(lib, name, version);
  if (!f) error = "no symbol " + std::string(name) + "@" + version;
  return f;
#endif
}

}  // namespace mexhost
