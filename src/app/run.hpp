// The root module: the library entry `run` and the assembly of the application, `run_app`.
#pragma once

namespace vekk {

// The executable's own entry; calls `run`. Never returns.
[[noreturn]] void app_main();
// The library entry; calls `run_app`. Never returns.
[[noreturn]] void run();
// Reads the compiled-in documents, builds the context, registers the shell's services and hooks,
// builds the application and hands the main thread to its event loop. Never returns.
[[noreturn]] void run_app();

}  // namespace vekk
