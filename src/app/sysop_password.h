#pragma once
// Sysop passwords are kept as password hashes (Argon2id, libsodium's string form) so the
// "Sysop" list file never holds a password in clear. A list file of an older version still
// holds plain passwords; they are accepted as they are until the next save hashes them.
#include <string>
#include <string_view>

namespace qz::app {

// A fresh salted hash of the password, in the self-describing "$argon2id$..." form, which
// holds no blank and so fits a field of the "Sysop" list. Throws std::runtime_error when
// the hash cannot be made (out of memory).
std::string HashSysopPassword(std::string_view password);

// True when the stored text is a password hash this program can verify.
bool IsSysopPasswordHash(std::string_view stored);

// True when typed is the password behind stored (a hash, or a plain password read from an
// older file). An empty stored password never matches.
bool VerifySysopPassword(std::string_view stored, std::string_view typed);

}  // namespace qz::app
