// Transfer cipher against independent references: published DES values
// and OpenSSL (the triple-DES and DES tables below were computed with the
// openssl command by cipher_vectors.py beside this file).
#include "datalink/cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/db.h"
#include "support/scratch.h"

namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The plain block of the feedback tables: a name, its terminator, a few
// contents bytes.
const std::vector<std::uint8_t> kPlain = hex("73746174696F6E2E7478740048462066696C650102FF");

class CipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_reset_for_test();
        static std::string path;
        path = test_scratch_path("cipher_test_none/ALE.DAT");
        db_set_file_name(path.c_str());
        db_load();
    }
    static void set_key(const std::string& key_hex, int secure) {
        const std::vector<std::uint8_t> k = hex(key_hex);
        ASSERT_EQ(k.size(), 24u);
        std::memcpy(db_config()->transfer_key, k.data(), 24);
        db_config()->secure_transfer = secure;
    }
    static std::vector<std::uint8_t> encrypt(std::vector<std::uint8_t> b) {
        ftp_encrypt(b.data(), b.size());
        return b;
    }
    static std::vector<std::uint8_t> decrypt(std::vector<std::uint8_t> b) {
        ftp_decrypt(b.data(), b.size());
        return b;
    }
};

TEST(Des, PublishedAndOpenSslBlocks) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // FIPS 81 "Now is t"
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},  // worked example
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},  // SP 800-17 variable plaintext
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},  // SP 800-17 variable key
        {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},  // OpenSSL
        {"3B3898371520F75E", "FFFFFFFFFFFFFFFF", "F8901F2B5B519469"},  // OpenSSL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DesContext ctx;
        des_key_schedule(hex(c.key).data(), &ctx);
        std::uint8_t out[8];
        des_encrypt_block(hex(c.plain).data(), out, &ctx);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), hex(c.cipher));
        des_decrypt_block(out, out, &ctx);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), hex(c.plain));
    }
}

TEST(Des, RoundKeysOfTheWorkedExampleAndParityIgnored) {
    DesContext ctx;
    des_key_schedule(hex("133457799BBCDFF1").data(), &ctx);
    EXPECT_EQ(ctx.round_key[0], 0x1B02EFFC7072u);   // 000110 110000 001011 101111 ...
    EXPECT_EQ(ctx.round_key[15], 0xCB3D8B0E17F5u);  // 110010 110011 110110 001011 ...
    for (std::uint8_t b : ctx.encrypt_register) EXPECT_EQ(b, 0);
    for (std::uint8_t b : ctx.decrypt_register) EXPECT_EQ(b, 0);

    std::vector<std::uint8_t> flipped = hex("133457799BBCDFF1");
    for (std::uint8_t& b : flipped) b ^= 0x01;
    DesContext other;
    des_key_schedule(flipped.data(), &other);
    for (int i = 0; i < kDesRounds; ++i) EXPECT_EQ(other.round_key[i], ctx.round_key[i]) << i;
}

TEST(Des, SingleDesFeedbackMatchesOpenSslReplay) {
    DesContext enc;
    des_key_schedule(hex("133457799BBCDFF1").data(), &enc);
    DesContext dec = enc;
    const std::vector<std::uint8_t> want = hex("E795271A41FD3B2CEDCBF06C288325FD45F8AC593B4A");
    std::vector<std::uint8_t> got(kPlain.size()), back(kPlain.size());
    for (std::size_t i = 0; i < kPlain.size(); ++i) des_cfb8_encrypt_byte(kPlain[i], &got[i], &enc);
    EXPECT_EQ(got, want);
    for (std::size_t i = 0; i < got.size(); ++i) des_cfb8_decrypt_byte(got[i], &back[i], &dec);
    EXPECT_EQ(back, kPlain);

    // A set IV loads both registers: the same IV deciphers what it enciphered.
    const std::vector<std::uint8_t> iv = hex("0011223344556677");
    des_set_iv(iv.data(), &enc);
    des_set_iv(iv.data(), &dec);
    std::uint8_t c = 0, p = 0;
    des_cfb8_encrypt_byte(0x5A, &c, &enc);
    des_cfb8_decrypt_byte(c, &p, &dec);
    EXPECT_EQ(p, 0x5A);
    EXPECT_NE(c, got[0] ^ kPlain[0] ^ 0x5A);  // not the zero-register keystream
}

// Keys whose K2 has key bit 10 (byte 1, 0x40) clear: that bit is the first
// bit PC-2 picks for round 1, so holding it at 0 changes nothing and the
// station's cipher must equal triple DES (OpenSSL des-ede3) in its feedback.
TEST_F(CipherTest, MatchesOpenSslTripleDesWhereTheHeldBitIsZero) {
    struct Case {
        const char* key;
        const char* cipher;
    };
    const Case cases[] = {
        {"0123456789ABCDEFFE9CBA987654321089ABCDEF01234567", "90BEC24051634104171AE5477F28B6D766B1A3FEF6AF"},
        {"1F1F1F1F0E0E0E0E0101010101010101E0FEE0FEF1FEF1FE", "A4124590969955D3F3038CB92BA0189ADDFFC75E29C6"},
        // Three equal keys: triple DES collapses to single DES here.
        {"133457799BBCDFF1133457799BBCDFF1133457799BBCDFF1", "E795271A41FD3B2CEDCBF06C288325FD45F8AC593B4A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        set_key(c.key, 1);
        const std::vector<std::uint8_t> got = encrypt(kPlain);
        EXPECT_EQ(got, hex(c.cipher));
        EXPECT_EQ(decrypt(got), kPlain);
        // Nothing carries over between blocks: the next block starts from
        // the zero register again.
        EXPECT_EQ(encrypt(kPlain), got);
    }
}

TEST_F(CipherTest, HeldBitChangesTheKeystreamWhereItIsSet) {
    // K2 byte 1 is 0xDC: the held bit is 1 in the plain schedule.
    set_key("0123456789ABCDEFFEDCBA987654321089ABCDEF01234567", 1);
    const std::vector<std::uint8_t> got = encrypt(kPlain);
    EXPECT_NE(got, hex("4CBEFB903D9C4E8DEA9E4ED8EE5A61BA5EB8A208A15A"));  // des-ede3 replay
    EXPECT_EQ(decrypt(got), kPlain);

    // With all three keys equal the keystream is not that of single DES.
    set_key("FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210", 1);
    const std::vector<std::uint8_t> triple = encrypt(kPlain);
    DesContext single;
    des_key_schedule(hex("FEDCBA9876543210").data(), &single);
    std::vector<std::uint8_t> one(kPlain.size());
    for (std::size_t i = 0; i < kPlain.size(); ++i) des_cfb8_encrypt_byte(kPlain[i], &one[i], &single);
    EXPECT_NE(triple, one);
    EXPECT_EQ(decrypt(triple), kPlain);
}

TEST_F(CipherTest, OneKeyByteChangedGarblesFromTheFirstByte) {
    set_key("0123456789ABCDEFFE9CBA987654321089ABCDEF01234567", 1);
    const std::vector<std::uint8_t> a = encrypt(kPlain);
    for (int byte : {0, 12, 23}) {
        SCOPED_TRACE(byte);
        std::vector<std::uint8_t> k = hex("0123456789ABCDEFFE9CBA987654321089ABCDEF01234567");
        k[static_cast<std::size_t>(byte)] ^= 0x80;
        std::memcpy(db_config()->transfer_key, k.data(), 24);
        const std::vector<std::uint8_t> b = encrypt(kPlain);
        EXPECT_NE(a[0], b[0]);
        int same = 0;
        for (std::size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
        EXPECT_LE(same, 2);
        // The receiver with the wrong key does not get the plain text back.
        std::memcpy(db_config()->transfer_key, hex("0123456789ABCDEFFE9CBA987654321089ABCDEF01234567").data(), 24);
        EXPECT_NE(decrypt(b), kPlain);
    }
}

// A block enciphered by an earlier build of the station (its own triple
// DES), kept in cipher_old_build.txt: the block of a 300-byte file with its
// name, once with a key whose K2 has the held bit set and once with three
// equal keys. Both read back, and enciphering gives the same bytes.
TEST_F(CipherTest, BlocksSentByTheEarlierBuildStillDecipher) {
    const std::string path =
        std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/cipher_old_build.txt";
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    std::vector<std::string> words;
    char buf[4096];
    while (std::fscanf(f, "%4095s", buf) == 1) words.emplace_back(buf);
    std::fclose(f);
    ASSERT_EQ(words.size(), 10u);
    ASSERT_EQ(words[0], "plain");
    const std::vector<std::uint8_t> plain = hex(words[1]);
    ASSERT_EQ(plain.size(), 17u + 300u + 2u);
    for (std::size_t i = 2; i + 3 < words.size(); i += 4) {
        ASSERT_EQ(words[i], "key");
        ASSERT_EQ(words[i + 2], "cipher");
        SCOPED_TRACE(words[i + 1]);
        set_key(words[i + 1], 1);
        EXPECT_EQ(decrypt(hex(words[i + 3])), plain);
        EXPECT_EQ(encrypt(plain), hex(words[i + 3]));
    }
}

TEST_F(CipherTest, NothingHappensUnlessSecureTransfersAreOn) {
    for (int secure : {0, 2, -1}) {
        set_key("0123456789ABCDEFFE9CBA987654321089ABCDEF01234567", secure);
        EXPECT_EQ(encrypt(kPlain), kPlain) << secure;
        EXPECT_EQ(decrypt(kPlain), kPlain) << secure;
    }
    set_key("0123456789ABCDEFFE9CBA987654321089ABCDEF01234567", 1);
    std::uint8_t none = 0x42;
    ftp_encrypt(&none, 0);
    EXPECT_EQ(none, 0x42);
}

}  // namespace
