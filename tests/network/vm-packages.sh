# The Debian packages the lab's machines run, unpacked into a cache folder
# that the machines see over 9p on top of the host's own root. Nothing is
# installed on the host: apt-get download and dpkg-deb -x need no root and
# start nothing. The cache is shared by every lab instance on this host; a
# new set of packages gets a root of its own beside the others (roots/),
# never one rebuilt under a running lab. Old roots stay until removed by
# hand while no lab runs on them.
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

# Packages the cache always holds, whatever the host has: the kernel the
# machines boot (with its modules) and the tools that build their initramfs
# here, run from the cache.
vm_packages_always=(busybox-static kmod cpio)

# apt's own words when it cannot answer: its error lines.
apt_errors() { grep -E '^(E|W):' <<<"$1" | head -n 3 | tr '\n' ' '; }

# What apt would install for the machines beyond what the host has, as
# name=version lines; none when the host has everything. With ARGS, for
# those packages too.
vm_missing_packages() {
  local plan
  plan=$(apt-get -s -o Debug::NoLocking=1 install --no-install-recommends "${vm_packages[@]}" "$@" 2>&1) ||
    lab_fail "apt-get cannot plan the machines' packages: $(apt_errors "$plan")"
  awk '/^Inst /{ v=$3; if (v ~ /^\[/) v=$4; gsub(/[()]/, "", v); print $2 "=" v }' <<<"$plan" |
    { grep -Ev "${vm_packages_unused}=" || true; }
}

# The versioned kernel image that linux-image-amd64 stands for.
vm_kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-6/ { print $2; exit }'
}

candidate() { # candidate PACKAGE: the version apt would fetch, or nothing
  apt-cache policy "$1" 2>/dev/null | awk '$1 == "Candidate:" && $2 != "(none)" { print $2 }'
}

# What the machines' cache holds: what the host lacks, and the packages it
# always holds, as name=version lines; with ARGS, for those packages too.
vm_package_list() {
  local missing always=() package version
  missing=$(vm_missing_packages "$@") || exit 1
  package=$(vm_kernel_package)
  for package in $package "${vm_packages_always[@]}"; do
    version=$(candidate "$package")
    [ -n "$version" ] && always+=("$package=$version")
  done
  { [ -z "$missing" ] || printf '%s\n' "$missing"; printf '%s\n' "${always[@]}"; } | sort -u
}

kmod_as() { # kmod_as ROOT NAME ARGS...: the root's kmod, called as NAME
  local root=$1 name=$2
  shift 2
  (exec -a "$name" "$root/usr/bin/kmod" "$@")
}

# Brings the cache up to date for the packages apt picks now and sets
# LAB_ROOT (the unpacked packages), LAB_KERNEL and LAB_INITRD. Each set of
# packages has a root of its own, made beside the others and put in place
# by a rename: a lab running on another root never loses a file.
prepare_vm_packages() {
  mkdir -p "$LAB_CACHE/debs" "$LAB_CACHE/roots"
  exec {cache_lock}>"$LAB_CACHE/lock"
  if ! flock -w 600 "$cache_lock"; then
    lab_fail "another lab has held the package cache $LAB_CACHE for 10 minutes"
  fi
  local list folder
  list=$(vm_package_list) || exit 1
  if ! grep -q '^linux-image-6' <<<"$list" && [ "$(id -u)" -eq 0 ]; then
    # No package lists yet on a fresh machine.
    apt-get update -qq >/dev/null 2>&1 || true
    list=$(vm_package_list) || exit 1
  fi
  grep -q '^linux-image-6' <<<"$list" ||
    lab_fail "apt-get offers no Debian kernel (linux-image-amd64) for the lab's machines: are Debian's package lists there (apt-get update)?"
  folder=$(vm_root_folder "$list") || exit 1
  add_vm_packages "$list" "$folder"
  LAB_ROOT=$folder/root
  LAB_KERNEL=$(compgen -G "$LAB_ROOT/boot/vmlinuz-*" | tail -n 1)
  LAB_INITRD=$folder/initrd.img
  exec {cache_lock}>&-
}

# The folder holding root/ and initrd.img for LIST, made when missing. A
# cache made before roots were kept apart is used as it is when it holds
# the same packages.
vm_root_folder() { # vm_root_folder LIST
  local list=$1 key folder
  key=$(printf '%s\n' "$list" | sha256sum | cut -c 1-16)
  folder=$LAB_CACHE/roots/$key
  if [ -f "$folder/root/.complete" ]; then echo "$folder"; return; fi
  if [ -f "$LAB_CACHE/root/.complete" ] && [ "$list" = "$(cat "$LAB_CACHE/packages" 2>/dev/null)" ]; then
    echo "$LAB_CACHE"
    return
  fi
  lab_say "fetching and unpacking the machines' packages into $folder"
  rm -rf "$folder.new"
  vm_fetch_packages "$list"
  vm_unpack_packages "$list" "$folder.new"
  mv -T "$folder.new" "$folder" || lab_fail "cannot put $folder in place"
  echo "$folder"
}

vm_fetch_packages() { # vm_fetch_packages LIST: the .deb files not yet in the cache
  local wanted=() entry
  while read -r entry; do
    compgen -G "$(deb_file "$entry")" >/dev/null || wanted+=("$entry")
  done <<<"$1"
  [ ${#wanted[@]} -gt 0 ] || return 0
  (cd "$LAB_CACHE/debs" && apt-get download -q -o APT::Sandbox::User=root "${wanted[@]}" >/dev/null) ||
    lab_fail "apt-get download failed for: ${wanted[*]}"
}

vm_unpack_packages() { # vm_unpack_packages LIST FOLDER: FOLDER/root, its initrd.img and packages
  local list=$1 folder=$2 root=$2/root kver
  mkdir -p "$root"
  vm_extract_packages "$list" "$root"
  vm_merge_usr "$root"
  kver=$(basename "$(ls -d "$root"/usr/lib/modules/*/ | tail -n 1)")
  kmod_as "$root" depmod -b "$root/usr" "$kver" || lab_fail "depmod failed for the machines' kernel $kver"
  build_initramfs "$root" "$kver" "$folder/initrd.img"
  printf '%s\n' "$list" >"$folder/packages"
  touch "$root/.complete"
}

vm_extract_packages() { # vm_extract_packages LIST ROOT: each cached package of LIST unpacked into ROOT
  local entry deb
  while read -r entry; do
    deb=$(compgen -G "$(deb_file "$entry")" | head -n 1) || true
    [ -n "$deb" ] || lab_fail "package ${entry} is missing from $LAB_CACHE/debs"
    dpkg-deb -x "$deb" "$2" || lab_fail "dpkg-deb cannot unpack $deb"
  done <<<"$1"
}

# The host has merged /usr: a real /bin in ROOT would hide the host's /bin
# in the overlay, so its files go under ROOT/usr.
vm_merge_usr() { # vm_merge_usr ROOT
  local dir
  for dir in bin sbin lib lib64; do
    if [ -d "$1/$dir" ] && [ ! -L "$1/$dir" ]; then
      mkdir -p "$1/usr/$dir"
      cp -a "$1/$dir/." "$1/usr/$dir/"
      rm -rf "${1:?}/$dir"
    fi
  done
}

# Unpacks the added packages (and what they need beyond LIST) that the
# root in FOLDER lacks, over it; no file in it is removed or replaced.
add_vm_packages() { # add_vm_packages LIST FOLDER
  local folder=$2 new work
  new=$(vm_packages_to_add "$1" "$folder")
  [ -n "$new" ] || return 0
  lab_say "adding packages to $folder: $(tr '\n' ' ' <<<"$new")"
  vm_fetch_packages "$new"
  work=$(mktemp -d)
  vm_extract_packages "$new" "$work"
  # Into the merged /usr, as the cache has it; files the cache has already stay.
  vm_merge_usr "$work"
  cp -an "$work/." "$folder/root/"
  rm -rf "$work"
  printf '%s\n' "$new" >>"$folder/packages-added"
}

# The added packages beyond LIST that FOLDER's root has not had added, one
# NAME=VERSION a line.
vm_packages_to_add() { # vm_packages_to_add LIST FOLDER
  local entry
  touch "$2/packages-added"
  comm -13 <(printf '%s\n' "$1") <(vm_package_list "${vm_packages_added[@]}") |
    while read -r entry; do
      [ -z "$entry" ] || grep -qxF "$entry" "$2/packages-added" || echo "$entry"
    done
}

# The file apt download makes for NAME=VERSION (a glob over the architecture;
# an epoch's colon is written %3a).
deb_file() { local version=${1#*=}; printf '%s' "$LAB_CACHE/debs/${1%%=*}_${version//:/%3a}_*.deb"; }

build_initramfs() { # build_initramfs ROOT KVER FILE
  local root=$1 kver=$2 file=$3 work module line
  work=$(mktemp -d)
  mkdir -p "$work/bin" "$work/modules" "$work/proc" "$work/sys" "$work/dev"
  cp "$root/usr/bin/busybox" "$work/bin/busybox"
  cp "$lab_source/initramfs-init" "$work/init"
  chmod 755 "$work/init"
  : >"$work/modules/order"
  for module in "${initramfs_modules[@]}"; do
    kmod_as "$root" modprobe -d "$root/usr" -S "$kver" --show-depends "$module" |
      while read -r line; do
        [[ $line == insmod\ * ]] || continue
        line=${line#insmod }
        line=${line%% *}
        grep -qx "$(basename "$line")" "$work/modules/order" && continue
        cp "$line" "$work/modules/"
        basename "$line" >>"$work/modules/order"
      done
  done
  (cd "$work" && find . | "$root/usr/bin/cpio" -o -H newc --quiet >"$file")
  rm -rf "$work"
}
