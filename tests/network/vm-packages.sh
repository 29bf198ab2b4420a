# The Debian packages the lab's machines run, unpacked into a cache folder
# that the machines see over 9p on top of the host's own root. Nothing is
# installed on the host: apt-get download and dpkg-deb -x need no root and
# start nothing. The cache is shared by every lab instance on this host and
# is rebuilt only when the packages that apt would pick change.
# Sourced by lab.sh; needs LAB_CACHE.

# Packages the machines need beyond what the host has; apt picks the
# dependencies that are missing here.
vm_packages=(linux-image-amd64 nfs-kernel-server nfs-common rpcbind samba cifs-utils
             openssh-server busybox-static kmod cpio tmux)
# Packages added after the cache was first built: unpacked over it, never by
# rebuilding it, so that labs running meanwhile keep every file they use, and
# kept out of the list above so that a tree without them sees the cache as
# its own.
vm_packages_added=(sshfs)
# Pulled in by the packages' own boot integration, which the machines never use.
vm_packages_unused='^(systemd|systemd-sysv|systemd-timesyncd|libpam-systemd|libnss-systemd|libsystemd-shared|udev|initramfs-tools|initramfs-tools-core|klibc-utils|libklibc|linux-base|runit-helper|dbus|dbus-.*)'
# Modules the initramfs loads to reach the 9p root and lay the overlay.
initramfs_modules=(virtio_pci virtio_rng 9pnet_virtio 9p overlay)

# What apt would install for the machines here, as name=version lines; with
# ARGS, for those packages too.
vm_package_list() {
  apt-get -s -o Debug::NoLocking=1 install --no-install-recommends "${vm_packages[@]}" "$@" 2>/dev/null |
    awk '/^Inst /{ v=$3; if (v ~ /^\[/) v=$4; gsub(/[()]/, "", v); print $2 "=" v }' |
    grep -Ev "${vm_packages_unused}=" | sort
}

kmod_as() { # kmod_as NAME ARGS...: kmod of the unpacked root, called as NAME
  local name=$1; shift
  (exec -a "$name" "$LAB_CACHE/root/usr/bin/kmod" "$@")
}

# Brings $LAB_CACHE/root, the kernel and the initramfs up to date; sets
# LAB_KERNEL and LAB_INITRD.
prepare_vm_packages() {
  mkdir -p "$LAB_CACHE/debs"
  exec {cache_lock}>"$LAB_CACHE/lock"
  if ! flock -w 600 "$cache_lock"; then
    lab_fail "another lab has held the package cache $LAB_CACHE for 10 minutes"
  fi
  local list
  list=$(vm_package_list)
  if ! grep -q '^linux-image-' <<<"$list" && ! compgen -G "$LAB_CACHE/root/boot/vmlinuz-*" >/dev/null; then
    # No package lists yet on a fresh machine.
    if [ "$(id -u)" -eq 0 ]; then apt-get update -qq >/dev/null 2>&1 || true; fi
    list=$(vm_package_list)
  fi
  grep -q '^linux-image-6' <<<"$list" || lab_fail "apt-get offers no Debian kernel (linux-image-amd64) for the lab's machines"

  if [ "$list" != "$(cat "$LAB_CACHE/packages" 2>/dev/null)" ] || [ ! -f "$LAB_CACHE/root/.complete" ]; then
    lab_say "fetching and unpacking the machines' packages into $LAB_CACHE"
    local wanted=() entry
    while read -r entry; do
      compgen -G "$(deb_file "$entry")" >/dev/null || wanted+=("$entry")
    done <<<"$list"
    if [ ${#wanted[@]} -gt 0 ]; then
      (cd "$LAB_CACHE/debs" && apt-get download -q -o APT::Sandbox::User=root "${wanted[@]}" >/dev/null) ||
        lab_fail "apt-get download failed for: ${wanted[*]}"
    fi
    rm -rf "$LAB_CACHE/root"
    mkdir -p "$LAB_CACHE/root"
    while read -r entry; do
      local deb
      deb=$(compgen -G "$(deb_file "$entry")" | head -n 1) || true
      [ -n "$deb" ] || lab_fail "package ${entry} is missing from $LAB_CACHE/debs"
      dpkg-deb -x "$deb" "$LAB_CACHE/root"
    done <<<"$list"
    # The host has merged /usr: a real /bin here would hide the host's /bin
    # in the overlay.
    local dir
    for dir in bin sbin lib lib64; do
      if [ -d "$LAB_CACHE/root/$dir" ] && [ ! -L "$LAB_CACHE/root/$dir" ]; then
        mkdir -p "$LAB_CACHE/root/usr/$dir"
        cp -a "$LAB_CACHE/root/$dir/." "$LAB_CACHE/root/usr/$dir/"
        rm -rf "${LAB_CACHE:?}/root/$dir"
      fi
    done
    local kver
    kver=$(basename "$(ls -d "$LAB_CACHE"/root/usr/lib/modules/*/ | tail -n 1)")
    kmod_as depmod -b "$LAB_CACHE/root/usr" "$kver"
    build_initramfs "$kver"
    printf '%s\n' "$list" >"$LAB_CACHE/packages"
    touch "$LAB_CACHE/root/.complete"
  fi
  add_vm_packages "$list"
  LAB_KERNEL=$(ls "$LAB_CACHE"/root/boot/vmlinuz-* | tail -n 1)
  LAB_INITRD="$LAB_CACHE/initrd.img"
  exec {cache_lock}>&-
}

# Unpacks the added packages (and what they need beyond LIST) that the cache
# lacks, over the cache's root; no file in it is removed or replaced.
add_vm_packages() { # add_vm_packages LIST
  local added entry deb
  added=$(comm -13 <(printf '%s\n' "$1") <(vm_package_list "${vm_packages_added[@]}"))
  [ -n "$added" ] || return 0
  touch "$LAB_CACHE/packages-added"
  local new=()
  while read -r entry; do
    grep -qxF "$entry" "$LAB_CACHE/packages-added" || new+=("$entry")
  done <<<"$added"
  [ ${#new[@]} -gt 0 ] || return 0
  lab_say "adding packages to $LAB_CACHE: ${new[*]}"
  local wanted=()
  for entry in "${new[@]}"; do
    compgen -G "$(deb_file "$entry")" >/dev/null || wanted+=("$entry")
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    (cd "$LAB_CACHE/debs" && apt-get download -q -o APT::Sandbox::User=root "${wanted[@]}" >/dev/null) ||
      lab_fail "apt-get download failed for: ${wanted[*]}"
  fi
  local work
  work=$(mktemp -d)
  for entry in "${new[@]}"; do
    deb=$(compgen -G "$(deb_file "$entry")" | head -n 1) || true
    [ -n "$deb" ] || lab_fail "package ${entry} is missing from $LAB_CACHE/debs"
    dpkg-deb -x "$deb" "$work"
  done
  # Into the merged /usr, as the cache has it; files the cache has already stay.
  local dir
  for dir in bin sbin lib lib64; do
    if [ -d "$work/$dir" ]; then
      mkdir -p "$work/usr/$dir"
      cp -a "$work/$dir/." "$work/usr/$dir/"
      rm -rf "${work:?}/$dir"
    fi
  done
  cp -an "$work/." "$LAB_CACHE/root/"
  rm -rf "$work"
  printf '%s\n' "${new[@]}" >>"$LAB_CACHE/packages-added"
}

# The file apt download makes for NAME=VERSION (a glob over the architecture;
# an epoch's colon is written %3a).
deb_file() { local version=${1#*=}; printf '%s' "$LAB_CACHE/debs/${1%%=*}_${version//:/%3a}_*.deb"; }

build_initramfs() { # build_initramfs KVER
  local kver=$1 work module line
  work=$(mktemp -d)
  mkdir -p "$work/bin" "$work/modules" "$work/proc" "$work/sys" "$work/dev"
  cp "$LAB_CACHE/root/usr/bin/busybox" "$work/bin/busybox"
  cp "$lab_source/initramfs-init" "$work/init"
  chmod 755 "$work/init"
  : >"$work/modules/order"
  for module in "${initramfs_modules[@]}"; do
    kmod_as modprobe -d "$LAB_CACHE/root/usr" -S "$kver" --show-depends "$module" |
      while read -r line; do
        [[ $line == insmod\ * ]] || continue
        line=${line#insmod }
        line=${line%% *}
        grep -qx "$(basename "$line")" "$work/modules/order" && continue
        cp "$line" "$work/modules/"
        basename "$line" >>"$work/modules/order"
      done
  done
  (cd "$work" && find . | "$LAB_CACHE/root/usr/bin/cpio" -o -H newc --quiet >"$LAB_CACHE/initrd.img.new")
  mv "$LAB_CACHE/initrd.img.new" "$LAB_CACHE/initrd.img"
  rm -rf "$work"
}
