#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: does nothing when all packages are already present. Run as root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache clang libclang-rt-14-dev lld bison git python3
  # libraries
  libssl-dev openssl libkrb5-dev libicu-dev libgmp-dev libmpfr-dev libre2-dev libfmt-dev
  libhowardhinnant-date-dev tzdata zlib1g-dev libsnappy-dev libzstd-dev
  libcurl4-openssl-dev libcli11-dev nlohmann-json3-dev uuid-dev
  libgoogle-perftools-dev libdw-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # MySQL clients the server's tests connect with (the README's client table); Node's
  # mysql2 is no Debian package: its test installs it from the npm registry
  mariadb-client python3-pymysql python3-mysqldb libmariadb-java default-jdk-headless
  php-cli php-mysql
  odbc-mariadb unixodbc
  python3-sqlalchemy python3-pandas libdbd-mariadb-perl r-cran-rmysql
  # Go's driver, built offline from Debian's sources (about 80 MB to download)
  golang-go golang-github-go-sql-driver-mysql-dev
  # the differential test suite, the streaming benchmark and the SHOW CREATE replay
  # test compare with MariaDB holding the same data; they start it on a private data
  # directory, never as a system service
  mariadb-server
  # a local name server for the DNS seed-list tests
  dnsmasq-base
  # a private Kerberos realm and a GSSAPI peer for the Kerberos tests
  krb5-kdc krb5-admin-server krb5-user python3-gssapi
  # the service-mode tests of dravosqld: unit files checked with systemctl --root and
  # systemd-analyze verify (no running manager needed); start-stop-daemon is dpkg's
  systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The integration tests run the DravoDB test peer, which needs Node.js 20.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
