# Sourced by the scripts (from the checkout's top folder): the number of jobs, and a
# configure that keeps the generator of a build folder that is already there.
jobs=${TELDO_JOBS:-$(nproc)}

# configure DIR CMAKE-ARGS...: Ninja for a new folder; an existing one keeps its own
# generator (a build/ made with the default Unix Makefiles is not refused).
configure() {
  local dir=$1
  shift
  local generator=(-G Ninja)
  [ -f "$dir/CMakeCache.txt" ] && generator=()
  cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
}
