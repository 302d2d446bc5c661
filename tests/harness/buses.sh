# A private system bus for a test: a dbus-daemon whose configuration says <type>system</type>,
# listening in a folder of its own and letting anyone own any name, so that stand-ins for the
# system's services (logind) can run there. Sourced (bash) by the tests that need it; what it
# starts goes through processes.sh (clean_up).
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# start_system_bus: starts it and exports DBUS_SYSTEM_BUS_ADDRESS; returns once it listens.
start_system_bus() {
  local dir
  dir="$(mktemp -d)"
  TEMP_DIRS+=("$dir")
  chmod 0755 "$dir"
  cat >"$dir/system.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONFIG
  dbus-daemon --config-file="$dir/system.conf" --nofork --nopidfile --print-address=3 3>"$dir/address" \
    >"$dir/bus.log" 2>&1 &
  STARTED_PIDS+=("$!")
  wait_until 10 test -s "$dir/address" ||
    { echo "the private system bus did not start: $(cat "$dir/bus.log")" >&2; return 1; }
  DBUS_SYSTEM_BUS_ADDRESS="$(head -n 1 "$dir/address")"
  export DBUS_SYSTEM_BUS_ADDRESS
}
