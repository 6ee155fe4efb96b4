#!/usr/bin/env python3
"""Prints the OpenSSL reference values of tests/datalink/cipher_test.cpp.

Each DES or triple-DES block is computed by the openssl command (ECB, no
padding); the station's byte-wise feedback is replayed here around it.
Run: python3 tests/datalink/cipher_vectors.py
"""
import subprocess


def ecb(cipher, key_hex, block):
    args = ["openssl", "enc", "-" + cipher, "-nopad", "-K", key_hex]
    if cipher == "des-ecb":
        args += ["-provider", "legacy", "-provider", "default"]
    return subprocess.run(args, input=block, capture_output=True, check=True).stdout


def feedback_cipher(cipher, key_hex, plain):
    reg = bytearray(8)
    out = bytearray()
    for p in plain:
        s = ecb(cipher, key_hex, bytes(reg))
        c = p ^ s[0]
        reg[1:8] = bytes([reg[0]]) * 7
        reg[0] = c
        out.append(c)
    return bytes(out)


def main():
    print("// des-ecb")
    for key, plain in [("0123456789ABCDEF", "4E6F772069732074"),
                       ("133457799BBCDFF1", "0123456789ABCDEF"),
                       ("0101010101010101", "8000000000000000"),
                       ("8001010101010101", "0000000000000000"),
                       ("FEDCBA9876543210", "0123456789ABCDEF"),
                       ("3B3898371520F75E", "FFFFFFFFFFFFFFFF")]:
        c = ecb("des-ecb", key, bytes.fromhex(plain)).hex().upper()
        print('{"%s", "%s", "%s"},' % (key, plain, c))
    plain = b"station.txt\x00HF file\x01\x02\xff"
    print("// plain", plain.hex().upper())
    # K2's byte 1 has bit 0x40 clear, so the bit held at 0 in K2's first
    # round key is 0 anyway and des-ede3 is an exact reference.
    for key in ["0123456789ABCDEF" "FE9CBA9876543210" "89ABCDEF01234567",
                "1F1F1F1F0E0E0E0E" "0101010101010101" "E0FEE0FEF1FEF1FE"]:
        assert int(key[18:20], 16) & 0x40 == 0
        c = feedback_cipher("des-ede3", key, plain).hex().upper()
        print('{"%s", "%s"},' % (key, c))
    print("// K2's bit set: des-ede3 is not the station's keystream")
    key = "0123456789ABCDEF" "FEDCBA9876543210" "89ABCDEF01234567"
    assert int(key[18:20], 16) & 0x40
    print('{"%s", "%s"},' % (key, feedback_cipher("des-ede3", key, plain).hex().upper()))
    print("// single DES feedback, zero register")
    key = "133457799BBCDFF1"
    print('{"%s", "%s"},' % (key, feedback_cipher("des-ecb", key, plain).hex().upper()))


if __name__ == "__main__":
    main()
