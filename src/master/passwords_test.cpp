#include "master/passwords.h"

#include <gtest/gtest.h>

namespace quarn::master {
namespace {

TEST(PasswordsTest, HashIsStandardBcryptAtCost10) {
  auto hash = hashPassword("s3cret-pw");
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(hash.value().size(), 60u);
  EXPECT_EQ(hash.value().substr(0, 7), "$2b$10$");
  EXPECT_TRUE(checkPassword(hash.value(), "s3cret-pw"));
  EXPECT_FALSE(checkPassword(hash.value(), "s3cret-pW"));
  EXPECT_FALSE(checkPassword(hash.value(), ""));
  EXPECT_NE(hashPassword("s3cret-pw").value(), hash.value());  // fresh salt each time
}

TEST(PasswordsTest, HashesOfOtherToolsVerify) {
  // The example of PHP's password_verify documentation ("$2y$", as htpasswd -B
  // writes too); the same hash with the "$2a$" prefix of Go's and Python's
  // bcrypt, and "$2b$", computes identically for such a password.
  std::string y = "$2y$10$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1a";
  EXPECT_TRUE(checkPassword(y, "rasmuslerdorf"));
  EXPECT_FALSE(checkPassword(y, "rasmuslerdorF"));
  for (char minor : {'a', 'b'}) {
    std::string other = y;
    other[2] = minor;
    EXPECT_TRUE(checkPassword(other, "rasmuslerdorf")) << other;
  }
}

TEST(PasswordsTest, LengthLimitIs72Bytes) {
  std::string at(72, 'a');
  auto ok = hashPassword(at);
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(checkPassword(ok.value(), at));
  auto tooLong = hashPassword(at + "b");
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.status().message(), "bcrypt: password length exceeds 72 bytes");
}

TEST(PasswordsTest, NulBytesAreRefusedNotTruncated) {
  EXPECT_FALSE(hashPassword(std::string("abc\0def", 7)).ok());
  auto hash = hashPassword("abc");
  ASSERT_TRUE(hash.ok());
  EXPECT_FALSE(checkPassword(hash.value(), std::string("abc\0def", 7)));
}

TEST(PasswordsTest, MalformedHashesNeverMatch) {
  const char* hashes[] = {
      "",
      "plain",
      "$1$saltsalt$abcdefghijklmnopqrstuv",  // MD5-crypt is not bcrypt
      "$2x$10$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1a",
      "$2y$10$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1",  // one short
      "$2y$99$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1a",
  };
  for (const char* h : hashes) EXPECT_FALSE(checkPassword(h, "rasmuslerdorf")) << h;
}

}  // namespace
}  // namespace quarn::master
