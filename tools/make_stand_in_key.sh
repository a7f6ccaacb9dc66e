#!/usr/bin/env bash
# Writes a stand-in for the service's password key, resources/pubkeynew.cer: the
# public half of a fresh 1024-bit RSA key in PEM "PUBLIC KEY" form. The private
# half is thrown away; a deployment replaces the file with the service's own key.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$tmp/key.pem" 2>/dev/null
openssl pkey -in "$tmp/key.pem" -pubout -out "$top/resources/pubkeynew.cer"
