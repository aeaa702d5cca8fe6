// MATLAB's check for a pending Ctrl-C as our host lacks it, with one always pending: preloaded
// into the host, it is where a plug-in finds the check inside MATLAB, among the symbols loaded.
extern "C" __attribute__((visibility("default"))) bool utIsInterruptPending() { return true; }
