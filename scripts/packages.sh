# The Debian packages the project needs, in one place; sourced by the scripts that install them.

# Building, testing and running the editor (the server tests need PostgreSQL's server binaries).
kvt_build_packages=(cmake ninja-build g++ qt6-base-dev libqt6sql6-sqlite libsqlite3-dev libgtest-dev libgmock-dev
                    libbenchmark-dev fonts-dejavu-core scdoc librsvg2-bin desktop-file-utils appstream pxlib-dev
                    pkg-config libqt6sql6-psql libpq-dev postgresql clang-format)
# Making and checking the Debian package.
kvt_package_packages=(dpkg-dev file desktop-file-utils appstream man-db)

# Installs those of the given packages that are missing (as root, or through sudo).
kvt_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
}
