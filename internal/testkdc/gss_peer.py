#!/usr/bin/python3
"""One side of a GSSAPI security context for the Kerberos tests, driven over a line
protocol on standard input and output.

Usage: gss_peer.py initiate|accept SERVICE@HOST [--delegate]

The initiator takes its credential from KRB5CCNAME, the acceptor its key from
KRB5_KTNAME. Each request is one line, each answer one line, "ok ..." or
"err <message>"; bytes travel in lower-case hex, "-" standing for none:
  hello            -> ok
  step HEX         -> ok TOKEN COMPLETE   (the initiator's first step takes no token)
  wrap HEX         -> ok TOKEN            (integrity only)
  unwrap HEX       -> ok DATA
  peer             -> ok NAME             (the initiator's name, in hex)
"""
import sys

import gssapi


def hexof(b):
    return b.hex() if b else "-"


def main():
    role, service = sys.argv[1], sys.argv[2]
    delegate = "--delegate" in sys.argv[3:]
    name = gssapi.Name(service, gssapi.NameType.hostbased_service)
    if role == "initiate":
        flags = [gssapi.RequirementFlag.mutual_authentication,
                 gssapi.RequirementFlag.integrity]
        if delegate:
            flags.append(gssapi.RequirementFlag.delegate_to_peer)
        ctx = gssapi.SecurityContext(name=name, usage="initiate", flags=flags)
    else:
        ctx = gssapi.SecurityContext(
            creds=gssapi.Credentials(usage="accept"), usage="accept")
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        cmd = parts[0]
        arg = bytes.fromhex(parts[1]) if len(parts) > 1 and parts[1] != "-" else b""
        try:
            if cmd == "hello":
                out = "ok"
            elif cmd == "step":
                token = ctx.step(arg if arg or role == "accept" else None)
                out = "ok %s %d" % (hexof(token), 1 if ctx.complete else 0)
            elif cmd == "wrap":
                out = "ok " + hexof(ctx.wrap(arg, False).message)
            elif cmd == "unwrap":
                out = "ok " + hexof(ctx.unwrap(arg).message)
            elif cmd == "peer":
                out = "ok " + hexof(str(ctx.initiator_name).encode())
            else:
                out = "err unknown request " + cmd
        except Exception as e:  # every failure is an answer, never a dead peer
            out = "err " + str(e).replace("\n", " ")
        print(out, flush=True)


if __name__ == "__main__":
    main()
