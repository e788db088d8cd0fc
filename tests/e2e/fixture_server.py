"""The fixture web site of the end-to-end tests: a threaded HTTP server on 127.0.0.1.

The program variants have their start URL compiled in, so every test file serves fixed ports of
its own (ports.txt) and the server must take exactly the port it is given. Besides the static
files of fixtures/site/ the server offers a few built-in routes that the fixture pages use,
routes that a test programs for itself, a log of every request, and the reports that pages POST
to /report.
"""

import json
import mimetypes
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

# Longest delay the built-in /sleep route accepts, so that a mistyped query cannot keep a handler
# thread alive beyond the life of a test.
MAX_SLEEP_SECONDS = 120.0


@dataclass
class Request:
    """One request as the server saw it."""

    method: str
    path: str  # without the query
    query: dict  # name -> last value
    headers: dict  # lower-case name -> value
    body: bytes
    time: float  # time.monotonic() when the request arrived


@dataclass
class Response:
    """What a programmed route answers. `delay` is waited before anything is sent; a body sent
    with a `piece_delay` goes in pieces of PIECE bytes with that wait between them, as over a
    link slower than the loopback."""

    PIECE = 64 * 1024

    status: int = 200
    body: bytes | str = b""
    headers: dict = field(default_factory=dict)
    content_type: str = "text/html; charset=utf-8"
    delay: float = 0.0
    piece_delay: float = 0.0


@dataclass
class Report:
    """One JSON report that a fixture page sent to /report."""

    data: object
    request: Request

    @property
    def kind(self):
        return self.data.get("kind") if isinstance(self.data, dict) else None


class _QuietServer(ThreadingHTTPServer):
    """Does not print a traceback when the program under test goes away in the middle of a
    keep-alive connection: that is how every test ends."""

    allow_reuse_address = True
    daemon_threads = True
    # Connections waiting to be accepted, as a real server's listen queue holds them (the library
    # keeps 5): a test may open dozens at once, and on a loaded machine the accepting thread falls
    # behind; a connection refused for a full queue is tried again only seconds later.
    request_queue_size = 128

    # Set for an HTTPS server: the TLS handshake runs in the connection's own thread, so a client
    # that refuses the certificate holds up no other connection.
    tls_context = None
    on_handshake = None  # called with (server name the client asked for or None, succeeded)

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)

    def finish_request(self, request, client_address):
        if self.tls_context is None:
            super().finish_request(request, client_address)
            return
        request.settimeout(10)
        _handshake.server_name = None
        try:
            secure = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            self.on_handshake(_handshake.server_name, False)
            return  # the client refused the certificate or went away
        self.on_handshake(_handshake.server_name, True)
        secure.settimeout(None)
        try:
            super().finish_request(secure, client_address)
        finally:
            secure.close()


class _QuietServer6(_QuietServer):
    address_family = socket.AF_INET6


# The server name of the handshake running in this thread, as the client sent it (SNI).
_handshake = threading.local()


def _remember_server_name(ssl_object, server_name, context):
    _handshake.server_name = server_name


def tls_context(cert_file, key_file):
    """A server-side TLS context for FixtureServer that records the name each client asks for."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    context.sni_callback = _remember_server_name
    return context


@dataclass
class Handshake:
    """One TLS handshake of an HTTPS fixture server."""

    server_name: str | None  # the name the client asked for; None for an address
    succeeded: bool


class FixtureServer:
    """`tls`: a context from tls_context() to serve HTTPS instead of HTTP. `host`: the loopback
    address to listen on, 127.0.0.1 or ::1."""

    def __init__(self, port, site_dir, tls=None, host="127.0.0.1"):
        self.port = port
        self.site_dir = Path(site_dir).resolve()
        authority = f"[{host}]" if ":" in host else host
        self.base_url = f"{'https' if tls else 'http'}://{authority}:{port}"
        self._routes = {}
        self._requests = []
        self._reports = []
        self._handshakes = []
        self._changed = threading.Condition()
        # Set when the server stops, so that delayed answers end at once instead of holding
        # their threads past the end of the test.
        self.stopping = threading.Event()
        handler = _make_handler(self)
        try:
            server_class = _QuietServer6 if ":" in host else _QuietServer
            self._httpd = server_class((host, port), handler)
        except OSError as error:
            raise RuntimeError(
                f"fixture server cannot listen on {authority}:{port}: {error}; another test "
                "file may use the same port"
            ) from error
        if tls is not None:
            self._httpd.tls_context = tls
            self._httpd.on_handshake = self._log_handshake
        self._thread = threading.Thread(
            target=self._httpd.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True
        )
        self._thread.start()

    def url(self, path="/"):
        return self.base_url + path

    def close(self):
        self.stopping.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(timeout=5)

    # Programmed routes ----------------------------------------------------------------------

    def route(self, path, answer):
        """Answers requests for `path` (any method, any query) with `answer`: a Response, or a
        callable that takes the Request and returns a Response. A programmed route wins over the
        built-in routes and the static files."""
        with self._changed:
            self._routes[path] = answer

    def alias(self, path, site_file, delay=0.0):
        """Serves the static file `site_file` of the site folder at `path`, after `delay`
        seconds. Variants have their start path compiled in; this lets one variant start on any
        fixture page, or on one that takes a while to answer."""
        target = self.site_dir / site_file
        if not target.is_file():
            raise FileNotFoundError(target)
        kind = _content_type(target)
        self.route(path, lambda request: Response(
            body=target.read_bytes(), content_type=kind, delay=delay))

    def unroute(self, path):
        with self._changed:
            self._routes.pop(path, None)

    # Request log and reports ---------------------------------------------------------------

    def requests(self, path=None):
        with self._changed:
            return [r for r in self._requests if path is None or r.path == path]

    def reports(self, kind=None):
        with self._changed:
            return [r for r in self._reports if kind is None or r.kind == kind]

    def handshakes(self):
        with self._changed:
            return list(self._handshakes)

    def wait_for_handshake(self, predicate, timeout):
        """Returns the first TLS handshake for which predicate(handshake) holds, waiting at most
        `timeout` seconds; raises TimeoutError otherwise."""
        return self._wait(self._handshakes, predicate, timeout, "handshake")

    def wait_for_request(self, predicate, timeout):
        """Returns the first logged request for which predicate(request) holds, waiting at most
        `timeout` seconds; raises TimeoutError otherwise."""
        return self._wait(self._requests, predicate, timeout, "request")

    def wait_for_report(self, predicate, timeout):
        """Returns the first report for which predicate(report) holds (reports that came before
        the call count too), waiting at most `timeout` seconds; raises TimeoutError otherwise."""
        return self._wait(self._reports, predicate, timeout, "report")

    def _wait(self, items, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for item in items:
                    if predicate(item):
                        return item
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    seen = [getattr(i, "data", None) or _describe(i) for i in items]
                    raise TimeoutError(f"no matching {what} within {timeout} s; seen: {seen!r}")
                self._changed.wait(remaining)

    # Called by the request handler ---------------------------------------------------------

    def _log(self, request):
        with self._changed:
            self._requests.append(request)
            self._changed.notify_all()

    def _log_handshake(self, server_name, succeeded):
        with self._changed:
            self._handshakes.append(Handshake(server_name, succeeded))
            self._changed.notify_all()

    def _add_report(self, report):
        with self._changed:
            self._reports.append(report)
            self._changed.notify_all()

    def _programmed(self, path):
        with self._changed:
            return self._routes.get(path)


def _describe(item):
    return f"{item.method} {item.path}" if isinstance(item, Request) else repr(item)


def _content_type(path):
    kind = mimetypes.guess_type(path.name)[0] or "application/octet-stream"
    if kind.startswith("text/") or kind == "application/javascript":
        kind += "; charset=utf-8"
    return kind


def _make_handler(server):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "VekkFixture/1"

        def log_message(self, format, *args):  # noqa: A002 - the base class's name
            pass  # the request log replaces the console log

        def do_GET(self):
            self._handle()

        def do_HEAD(self):
            self._handle()

        def do_POST(self):
            self._handle()

        def do_OPTIONS(self):
            self._handle()

        def _handle(self):
            parts = urllib.parse.urlsplit(self.path)
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            request = Request(
                method=self.command,
                path=urllib.parse.unquote(parts.path),
                query=dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True)),
                headers={k.lower(): v for k, v in self.headers.items()},
                body=body,
                time=time.monotonic(),
            )
            server._log(request)
            try:
                self._send(self._answer(request))
            except (BrokenPipeError, ConnectionResetError):
                pass  # the program went away or gave up on this request

        def _answer(self, request):
            answer = server._programmed(request.path)
            if answer is not None:
                return answer(request) if callable(answer) else answer
            if request.path == "/report":
                return self._report(request)
            if request.path == "/sleep":
                return self._sleep(request)
            return self._static(request.path)

        def _report(self, request):
            # Reports may come from frames of another origin, so the endpoint answers the CORS
            # preflight and allows every origin; only fixture pages ever talk to it.
            cors = {
                "Access-Control-Allow-Origin": "*",
                "Access-Control-Allow-Methods": "POST, OPTIONS",
                "Access-Control-Allow-Headers": "Content-Type",
            }
            if request.method == "OPTIONS":
                return Response(status=204, headers=cors)
            if request.method != "POST":
                return Response(status=405, headers=cors)
            try:
                data = json.loads(request.body.decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError):
                return Response(status=400, body="report is not JSON", headers=cors)
            server._add_report(Report(data=data, request=request))
            return Response(status=204, headers=cors)

        def _sleep(self, request):
            # A resource that answers only after `seconds`: a page that includes it does not
            # finish loading before then.
            try:
                seconds = min(float(request.query.get("seconds", "1")), MAX_SLEEP_SECONDS)
            except ValueError:
                return Response(status=400, body="seconds must be a number")
            kind = request.query.get("type", "text/plain")
            return Response(body="", content_type=kind, delay=max(seconds, 0.0))

        def _static(self, path):
            relative = path.lstrip("/") or "index.html"
            target = (server.site_dir / relative).resolve()
            if target.is_dir():
                target = target / "index.html"
            # Refuse paths that leave the site folder ("..", symbolic links).
            if server.site_dir not in target.parents or not target.is_file():
                return Response(status=404, body=f"not found: {path}")
            return Response(body=target.read_bytes(), content_type=_content_type(target))

        def _send(self, response):
            if response.delay > 0 and server.stopping.wait(response.delay):
                self.close_connection = True
                return
            body = response.body
            if isinstance(body, str):
                body = body.encode("utf-8")
            self.send_response(response.status)
            headers = {"Content-Type": response.content_type, "Cache-Control": "no-store"}
            headers.update(response.headers)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command == "HEAD":
                return
            if response.piece_delay <= 0:
                self.wfile.write(body)
                return
            for start in range(0, len(body), Response.PIECE):
                if start and server.stopping.wait(response.piece_delay):
                    self.close_connection = True
                    return
                self.wfile.write(body[start:start + Response.PIECE])
                self.wfile.flush()

    return Handler
