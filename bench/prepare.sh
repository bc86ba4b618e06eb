# Sourced by the benchmark scripts, with the extra Debian packages they need as its argument:
# installs what is missing, builds a release veltra, and sets root, veltra (the binary), all
# (the thread count) and work (a directory removed when the script exits).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VELTRA_DEPS_EXTRA="$1" bash "$root/scripts/deps.sh"
bash "$root/scripts/build-release.sh" --target veltra >/dev/null
veltra="$root/build/veltra"
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
