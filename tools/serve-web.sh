#!/usr/bin/env bash
# Builds the web version (tools/build-web.sh) and serves it on http://localhost:PORT/ with the
# MIME types and the cross-origin isolation headers its threads need.
#   tools/serve-web.sh [--port PORT] [--no-build] [--build-dir DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port=8090
build="$root/build-web"
make=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --build-dir) build="$(realpath -m "$2")"; shift 2 ;;
    --no-build) make=0; shift ;;
    *) echo "usage: tools/serve-web.sh [--port PORT] [--no-build] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
if [ "$make" = 1 ]; then bash "$root/tools/build-web.sh" "$build"; fi
[ -f "$build/site/velmora.wasm" ] || { echo "no web build in $build/site" >&2; exit 1; }
echo "Velmora on http://localhost:$port/ (Ctrl+C stops)"
exec python3 - "$build/site" "$port" <<'PY'
import functools, http.server, sys

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream",
                      ".webmanifest": "application/manifest+json", ".html": "text/html; charset=utf-8"}

    def end_headers(self):
        # Threads (SharedArrayBuffer) need a cross-origin isolated page.
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        # Always asked again, so a new build is seen at once (the service worker keeps it offline).
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass

class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that stops a download (a reload, a closed tab) is no error of the server's.
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


site, port = sys.argv[1], int(sys.argv[2])
server = Server(("127.0.0.1", port), functools.partial(Handler, directory=site))
print(f"serving {site}", flush=True)
server.serve_forever()
PY
