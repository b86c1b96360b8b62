#include "app/sysop_password.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::app {
namespace {

TEST(SysopPassword, HashVerifiesOnlyItsPassword) {
  const std::string hash = HashSysopPassword("s3cret");
  EXPECT_TRUE(IsSysopPasswordHash(hash));
  EXPECT_EQ(hash.find(' '), std::string::npos);  // fits a blank-separated list field
  EXPECT_NE(HashSysopPassword("s3cret"), hash);  // salted
  EXPECT_TRUE(VerifySysopPassword(hash, "s3cret"));
  EXPECT_FALSE(VerifySysopPassword(hash, "s3cre"));
  EXPECT_FALSE(VerifySysopPassword(hash, "S3CRET"));
  EXPECT_FALSE(VerifySysopPassword(hash, ""));
}

struct PlainCase {
  std::string stored, typed;
  bool ok;
};

// Passwords read from an older file are still in clear until the next save.
TEST(SysopPassword, PlainPasswordsCompareExactly) {
  const std::vector<PlainCase> cases{
      {"pw", "pw", true}, {"pw", "PW", false}, {"pw", "pw ", false}, {"", "", false}, {"$argon2id$junk", "$argon2id$junk", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + "/" + c.typed);
    EXPECT_FALSE(IsSysopPasswordHash(c.stored));
    EXPECT_EQ(VerifySysopPassword(c.stored, c.typed), c.ok);
  }
}

}  // namespace
}  // namespace qz::app
