// The assembly of the application: the one entry that the executable calls.
#pragma once

namespace app {

// Reads the compiled-in documents, builds the context, registers the shell's services and hooks,
// builds the application and hands the main thread to its event loop. Never returns.
[[noreturn]] void run_app();

}  // namespace app
