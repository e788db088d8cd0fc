// The graphics driver, loaded ahead of the web engine. Making the engine's context initialises
// the system's EGL, and the first initialisation in a process loads and links the graphics driver:
// large libraries (with software rendering, the driver's shader compiler among them) whose loading
// took most of the engine's context creation on the main thread, before the first page could be
// asked for. A thread started before the toolkit initialises a display of its own on the
// surfaceless platform, which loads the same driver while the main thread starts the toolkit, so
// that the engine finds it loaded. That display is released once the engine has made its own.
#pragma once

namespace shell::graphics_warmup {

// Starts the thread; once per process, later calls do nothing. Never waits.
void start();

// The engine's context exists: the thread's display may go. Never waits for the thread.
void release();

}  // namespace shell::graphics_warmup
