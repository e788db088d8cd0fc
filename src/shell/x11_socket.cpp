#include "shell/x11_socket.hpp"

#include <gdk/gdkx.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace shell {
namespace {

// The process at the other end of a connected local socket, or -1.
pid_t peer_pid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
  return credentials.pid;
}

}  // namespace

std::optional<std::string> x11_unreachable_in_sandbox() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  std::string name = gdk_display_get_name(display) ? gdk_display_get_name(display) : "";
  std::string number;
  if (name.rfind(':', 0) == 0)
    number = name.substr(1);
  else if (name.rfind("unix:", 0) == 0)
    number = name.substr(5);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    return "the X display " + name + " is not a local socket";
  std::string path = "/tmp/.X11-unix/X" + number;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("no socket for the X display");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // The socket file must lead to the program's own X server: one that listens only on an
  // abstract socket (another network namespace's server may then own the file) does not.
  pid_t file_server = reached ? peer_pid(fd) : -1;
  ::close(fd);
  if (!reached) return "the X display's socket " + path + " cannot be reached";
  pid_t own_server = peer_pid(ConnectionNumber(gdk_x11_display_get_xdisplay(display)));
  if (file_server <= 0 || own_server <= 0 || file_server != own_server)
    return "the X display's socket " + path + " leads to another X server";
  return std::nullopt;
}

}  // namespace shell
