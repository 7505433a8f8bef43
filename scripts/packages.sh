# Debian packages the build, the tests and the program need. Sourced by the other scripts.
KELVRA_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-liberation
  ser2net
  libsystemd-dev systemd systemd-container debootstrap
  clang libclang-rt-14-dev clang-format git
  dpkg-dev fakeroot file lintian devscripts desktop-file-utils appstream man-db
  bash-completion
  libmosquitto-dev libinih-dev nlohmann-json3-dev mosquitto mosquitto-clients openssl
  libmodbus-dev mbpoll python3-pymodbus python3-serial-asyncio
  libsqlite3-dev tzdata libjs-chart.js
  libmicrohttpd-dev chromium chromium-driver python3-selenium python3-prometheus-client curl
)

install_missing_packages() {
  local missing=()
  local package
  for package in "${KELVRA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
