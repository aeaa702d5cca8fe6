#pragma once
// Whether the host running the plug-in has a Ctrl-C pending, read from the host's own record
// of it, found at run time among the symbols already loaded in the process, so that the
// plug-in links nothing beyond the MEX API: Octave's liboctave exports the C variable
// octave_interrupt_state (a sig_atomic_t, > 0 while an interrupt waits), MATLAB's libut the
// function utIsInterruptPending (bool, no arguments). The result is the estimator's interrupt
// callback and its context; both are null in a host that offers neither (the call then runs
// to its end, as it would without the check).
#include <csignal>
#include <vector>

#if defined(_WIN32)
#define PSAPI_VERSION 2  // EnumProcessModules from kernel32, which every plug-in imports anyway
#include <windows.h>
#include <psapi.h>
#else
#include <dlfcn.h>
#endif

namespace gateway {

struct HostInterrupt {
  bool (*pending)(void* context) = nullptr;
  void* context = nullptr;
};

namespace host_interrupt_detail {

// The address of a symbol exported by any module loaded in the process, or nullptr.
inline void* loadedSymbol(const char* name) {
#if defined(_WIN32)
  // A host loads hundreds of libraries; the list is asked again while it grew in between.
  std::vector<HMODULE> modules(256);
  DWORD bytes = 0;
  for (;;) {
    const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(), size, &bytes)) return nullptr;
    if (bytes <= size) break;
    modules.resize(bytes / sizeof(HMODULE) + 16);
  }
  modules.resize(bytes / sizeof(HMODULE));
  for (HMODULE m : modules)
    if (FARPROC f = GetProcAddress(m, name)) return reinterpret_cast<void*>(f);
  return nullptr;
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

inline bool octavePending(void* state) {
  return *static_cast<volatile std::sig_atomic_t*>(state) > 0;
}

using MatlabCheck = bool (*)();

inline bool matlabPending(void* check) {
  return reinterpret_cast<MatlabCheck>(check)();
}

}  // namespace host_interrupt_detail

inline HostInterrupt hostInterrupt() {
  using namespace host_interrupt_detail;
  HostInterrupt h;
  if (void* state = loadedSymbol("octave_interrupt_state")) {
    h.pending = octavePending;
    h.context = state;
  } else if (void* check = loadedSymbol("utIsInterruptPending")) {
    h.pending = matlabPending;
    h.context = check;
  }
  return h;
}

}  // namespace gateway
