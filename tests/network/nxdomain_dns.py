#!/usr/bin/python3
"""A name server on 127.0.0.1 that knows no names: every question is answered NXDOMAIN.

    nxdomain_dns.py PORT

Prints "port N" once it listens, then answers until killed.
"""

import socket
import struct
import sys


def answer(query):
    if len(query) < 12:
        return None
    ident, flags = struct.unpack("!HH", query[:4])
    # A response (QR), the question's opcode and RD echoed, RA set, RCODE 3 (NXDOMAIN); the
    # question itself is sent back, no answers.
    reply_flags = 0x8000 | (flags & 0x7900) | 0x0080 | 3
    qdcount = struct.unpack("!H", query[4:6])[0]
    return struct.pack("!HHHHHH", ident, reply_flags, qdcount, 0, 0, 0) + query[12:]


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", int(sys.argv[1])))
    print("port %d" % sock.getsockname()[1], flush=True)
    while True:
        query, client = sock.recvfrom(4096)
        reply = answer(query)
        if reply:
            sock.sendto(reply, client)


if __name__ == "__main__":
    main()
