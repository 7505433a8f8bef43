#!/usr/bin/env bash
# Makes sure a Debian 12 tree that boots systemd in a container is ready, and prints its path.
# The tree is kept outside the clone (KELVRA_SERVICE_CACHE, by default /var/cache/kelvra-panel) so
# that every clone and every run finds it again; it is made afresh when missing, when its recipe
# (the packages below) changed, or when it is older than a month. Each recipe has a tree of its
# own, so that clones whose recipes differ (branches at work together) do not bootstrap it again
# in turn. The archive is the one the machine's apt takes bookworm from.
set -euo pipefail

cache=${KELVRA_SERVICE_CACHE:-/var/cache/kelvra-panel}
# What the programs of the package need at run time, beside systemd itself.
packages=systemd,systemd-sysv,dbus,libmosquitto1,libinih1,libmodbus5,libmicrohttpd12,libsqlite3-0,libstdc++6
recipe="bookworm minbase $packages"
tree=$cache/service-tree-$(printf '%s' "$recipe" | sha256sum | cut -c1-12)
max_age_days=30

fresh() {
  [[ -f $tree/.kelvra-recipe && $(<"$tree/.kelvra-recipe") == "$recipe" ]] &&
    [[ -z $(find "$tree/.kelvra-recipe" -mtime +"$max_age_days") ]]
}

mkdir -p "$cache"
exec 9>"$cache/service-tree.lock"
flock 9
if ! fresh; then
  archive=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
    awk '$1 == "bookworm" { print $2; exit }')
  [[ -n $archive ]] || {
    echo "service-tree: the machine's apt configuration names no archive for bookworm" >&2
    exit 1
  }
  echo "service-tree: bootstrapping $tree from $archive (takes a few minutes, once)" >&2
  rm -rf "$tree.new"
  if ! debootstrap --variant=minbase --include="$packages" bookworm "$tree.new" "$archive" \
    >"$cache/service-tree.log" 2>&1; then
    tail -n 20 "$cache/service-tree.log" >&2
    echo "service-tree: debootstrap failed (log: $cache/service-tree.log)" >&2
    exit 1
  fi
  # The container boots without asking anything: no root password, no first-boot questions.
  echo kelvra-service >"$tree.new/etc/hostname"
  : >"$tree.new/etc/machine-id"
  echo "$recipe" >"$tree.new/.kelvra-recipe"
  rm -rf "$tree.old"
  [[ -d $tree ]] && mv "$tree" "$tree.old"
  mv "$tree.new" "$tree"
  rm -rf "$tree.old"
fi
echo "$tree"
