#!/usr/bin/env bash
# Builds the Debian package build/pacchetto/orvena-chat_<version>_amd64.deb from the
# desktop build (built first when missing). See desktop/pacchetto/README.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

[ -x build/desktop/orvena-chat ] || { bash scripts/setup.sh && bash scripts/build.sh; }

versione=$(sed -n 's/.*versione = "\([0-9.]*\)".*/\1/p' desktop/src/identita.h)
[ -n "$versione" ] || { echo "versione non trovata in desktop/src/identita.h" >&2; exit 1; }
fuori=build/pacchetto
radice=$fuori/radice
rm -rf "$radice" && mkdir -p "$radice/DEBIAN"

install -D -m 0755 build/desktop/orvena-chat "$radice/usr/bin/orvena-chat"
strip --strip-unneeded "$radice/usr/bin/orvena-chat"
install -D -m 0644 desktop/pacchetto/eu.orvena.chat.desktop "$radice/usr/share/applications/eu.orvena.chat.desktop"
install -D -m 0644 app/chat/www-desktop/icona.png "$radice/usr/share/icons/hicolor/256x256/apps/eu.orvena.chat.png"
install -D -m 0644 desktop/polkit/eu.orvena.chat.policy "$radice/usr/share/polkit-1/actions/eu.orvena.chat.policy"

# The shared libraries the program links, as package dependencies (dpkg-shlibdeps wants a
# source tree's debian/control to stand in).
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
mkdir -p "$lavoro/debian"
printf 'Source: orvena-chat\n\nPackage: orvena-chat\nArchitecture: amd64\n' > "$lavoro/debian/control"
dipendenze=$(cd "$lavoro" && dpkg-shlibdeps -O "$root/$radice/usr/bin/orvena-chat" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$dipendenze" ] || { echo "dpkg-shlibdeps non ha trovato le dipendenze" >&2; exit 1; }
dimensione=$(du -sk --exclude=DEBIAN "$radice" | cut -f1)
sed -e "s/@VERSIONE@/$versione/" -e "s/@DIMENSIONE@/$dimensione/" -e "s/@DIPENDENZE@/$dipendenze/" \
  desktop/pacchetto/control.in > "$radice/DEBIAN/control"

pacchetto="$fuori/orvena-chat_${versione}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$radice" "$pacchetto" >/dev/null
echo "$pacchetto"
