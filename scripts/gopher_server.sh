# Sourced by scripts/demo.sh, tests/gopher_e2e_test.sh and
# bench/gopher_search_bench.sh: a Gopher server on a free port of
# 127.0.0.1, started the way the README starts one by hand, by
# systemd-socket-activate, one server process per connection.

# Starts systemd-socket-activate --accept --inetd on 127.0.0.1 and a port
# taken at random from 20000 to 59999, with the words that follow (its -E
# options, then the server's command line), in which every "{port}" becomes
# the port; its output goes to log. Tries up to 20 ports. Sets port and
# server_pid and answers true once it listens; false when no port could be
# had, with the log of the last try left in log.
StartGopherServer() {  # log word...
  local log=$1 word words
  shift
  for _ in {1..20}; do
    port=$((20000 + RANDOM % 40000))
    words=()
    for word in "$@"; do words+=("${word//\{port\}/$port}"); done
    : >"$log"
    setsid systemd-socket-activate --accept --inetd -l "127.0.0.1:$port" \
      "${words[@]}" >"$log" 2>&1 </dev/null &
    server_pid=$!
    until grep -q '^Listening on' "$log" || ! kill -0 "$server_pid" 2>/dev/null; do
      sleep 0.1
    done
    kill -0 "$server_pid" 2>/dev/null && return 0
    wait "$server_pid" || true
    server_pid=
  done
  return 1
}

# Stops the server that StartGopherServer started, if it runs.
StopGopherServer() {
  if [[ -n ${server_pid:-} ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
