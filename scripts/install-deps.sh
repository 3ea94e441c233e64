#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those missing.
# This is the one place the package list lives.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build clang libclang-rt-14-dev lld ccache pkg-config make git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine libraries
  libtiff-dev libssl-dev libre-dev portaudio19-dev libasound2-dev libasound2-plugins libjack-jackd2-dev
  libsrtp2-dev libspeex-dev libspeexdsp-dev libgsm1-dev libbcg729-dev libspandsp-dev
  libavcodec-dev libavutil-dev libcurl4-openssl-dev zlib1g-dev libexpat1-dev
  # GUI
  libwxgtk3.2-dev libgtk-3-dev libx11-dev xvfb xauth
  # GUI tests: a window manager for keep-above, maximise and attention, its
  # state read back with xprop, input driven with xdotool, a tray host for the
  # tray icon, screenshots compared and cut with ImageMagick
  openbox x11-utils xdotool trayer imagemagick
  # the text drawing tests and the default skin draw with DejaVu Sans
  fonts-dejavu-core
  # the default skin's pictures are SVG rendered at build time
  librsvg2-bin
  # test peers and tools
  kamailio kamailio-presence-modules kamailio-tls-modules baresip-core sip-tester
  tshark coturn sox espeak-ng libsndfile1-dev openssl libtiff-tools iproute2 alsa-utils
  python3 tzdata unzip
  # the XCAP tests validate every uploaded document against the RFC schemas
  libxml2-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { "${sudo[@]}" apt-get update -qq && \
       "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  echo "Installing the packages failed." >&2
  exit 1
fi
rm -f "$log"
